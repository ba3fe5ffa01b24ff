#pragma once
// The application's model in a private desktop session: Xvfb, a private session bus with
// gnome-keyring, a second private bus standing in for the system bus with a pretend logind,
// PAM through pam_wrapper, a test locker holding the keyboard grab, and a video clip as the
// camera, so recognition, liveness, the vault and typing all run for real.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <opencv2/videoio.hpp>
#include <thread>

#include "QuorvaleUnlock/app/LinuxUnlockPlatform.h"
#include "QuorvaleUnlock/app/UnlockModel.h"
#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "tests/support/FakeScreenLocker.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/PamSandbox.h"
#include "tests/support/PretendLogind.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

const std::string kService = "quorvale-unlock";
// Longer than one typing chunk (20 characters), so typing can be cut off between chunks.
const std::string kPassword = "Kelp marrows drift over the harbour 7!";
// The clips play at a quarter of their speed, stamped with their own time: a busy machine or a
// sanitizer build still analyses frames as close together in the recording as a camera-speed run.
constexpr double kCameraSpeed = 0.25;
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");

// A clip or picture of the shared liveness fixtures, read in place.
fs::path liveness(const std::string& name) {
  const auto faces = test::faceFixturesDir();
  return faces ? faces->parent_path() / "liveness" / name : fs::path("fixtures-missing") / name;
}

// ---- The session's parts, shared by every look of this program.

struct Session {
  QDBusConnection systemService{QString()};
  QDBusConnection systemClient{QString()};
  QDBusConnection forger{QString()};
  QDBusConnection lockerBus{QString()};  // a lock screen's own connection to logind
  QDBusConnection sessionForger{QString()};
  QDBusConnection sessionBus{QString()};
  test::PretendLogind logind{kSessionPath};
  std::vector<FaceSample> samples;
  std::string embedderID;
  std::int64_t dimension = 0;
  bool ok = false;

  void emitSignal(QDBusConnection& from, const char* name) {
    auto signal = QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"), name);
    from.send(signal);
  }
  void lock() {
    logind.lockedHint = 1;
    emitSignal(systemService, "Lock");
  }
  // The lock ends by other means (the password typed by hand, or taken): the flag clears.
  void unlock() { logind.setLockedHint(systemService, false); }
};

Session* session = nullptr;

// The platform of the application with two seams for the test: the engine's clock moves by
// frames analysed, so it counts what the scanner delivers.
class CountingScanner final : public PreloadingScanner {
 public:
  explicit CountingScanner(std::shared_ptr<PreloadingScanner> inner) : inner_(std::move(inner)) {}
  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override {
    return inner_->start(scanID, configuration, [this, onObservation](int id, const ScanObservation& o) {
      ++delivered;
      onObservation(id, o);
    });
  }
  void stop() override { inner_->stop(); }
  bool isRunning() const override { return inner_->isRunning(); }
  void preload() override { inner_->preload(); }
  std::atomic<int> delivered{0};

 private:
  std::shared_ptr<PreloadingScanner> inner_;
};

class SessionPlatform final : public UnlockPlatform {
 public:
  explicit SessionPlatform(LinuxPlatformOptions options) : linux_(std::move(options)) {}
  std::unique_ptr<LockEventSource> makeLockMonitor() override { return linux_.makeLockMonitor(); }
  std::shared_ptr<VaultKeyStore> makeKeyStore(const std::string& s, const std::string& a) override {
    return linux_.makeKeyStore(s, a);
  }
  std::shared_ptr<OwnerCheck> makeOwnerCheck() override { return linux_.makeOwnerCheck(); }
  std::shared_ptr<KeystrokeInjecting> makeKeystrokeInjector() override { return linux_.makeKeystrokeInjector(); }
  std::shared_ptr<PreloadingScanner> makeScanner() override {
    scanner = std::make_shared<CountingScanner>(linux_.makeScanner());
    return scanner;
  }
  std::shared_ptr<UnlockPresenting> makePresenter() override { return nullptr; }
  std::shared_ptr<SpaceKeyListening> makeSpaceKeyMonitor() override { return linux_.makeSpaceKeyMonitor(); }
  std::shared_ptr<ActivityWatching> makeActivityMonitor() override { return linux_.makeActivityMonitor(); }
  std::shared_ptr<UnlockClock> makeClock() override { return linux_.makeClock(); }
  std::shared_ptr<LockStateReading> makeLockState() override { return linux_.makeLockState(); }
  std::shared_ptr<PasswordTyping> makeLastStep(std::shared_ptr<PasswordTyping> typer,
                                               std::shared_ptr<UnlockClock> clock) override {
    return linux_.makeLastStep(std::move(typer), std::move(clock));
  }
  CameraPermission cameraPermission() override { return linux_.cameraPermission(); }
  std::vector<std::string> cameraIDs() override { return linux_.cameraIDs(); }
  bool hasInputMonitoringAccess() override { return linux_.hasInputMonitoringAccess(); }
  bool accessibilityGranted() override { return linux_.accessibilityGranted(); }
  Subscription observeAccessibility(std::function<void(bool)> o) override {
    return linux_.observeAccessibility(std::move(o));
  }
  bool onBuiltInDisplay() override { return linux_.onBuiltInDisplay(); }
  std::shared_ptr<MacPasswordVerifying> makePasswordVerifier() override { return linux_.makePasswordVerifier(); }
  std::expected<EmbedderStamp, std::string> embedderStamp() override { return linux_.embedderStamp(); }
  std::string embedderIdentifier() override { return linux_.embedderIdentifier(); }
  LoginItem& loginItem() override { return linux_.loginItem(); }
  UnlockWindows& windows() override { return linux_.windows(); }

  bool typingAllowed() { return linux_.typingAllowed(); }
  bool idleMonitorForSpace() { return linux_.idleMonitorForSpace(); }
  LockerRoute lockerRoute() const { return linux_.lockerRoute(); }

  std::shared_ptr<CountingScanner> scanner;

 private:
  LinuxUnlockPlatform linux_;
};

class AnsweringPrompt final : public OwnerPrompt {
 public:
  std::optional<SecretBytes> askPassword(const std::string&, const std::string&) override {
    ++asked;
    return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size()));
  }
  std::atomic<int> asked{0};
};

class NoLoginItem final : public LoginItem {
 public:
  bool isRegistered() const override { return false; }
  std::expected<void, std::string> setRegistered(bool) override { return {}; }
};

// Face samples from frames of the live clip, as the enrolment would save them.
bool enrolFromClip(Session& s) {
  auto models = FaceModels::loadRecognition(test::buildModelFolder());
  if (!models) return false;
  s.embedderID = models->embedder->modelIdentifier();
  s.dimension = models->embedder->dimension();
  s.samples = test::samplesFromClip(*models, liveness("live-d12.mp4"));
  return !s.samples.empty();
}

class UnlockSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::PamSandbox::serviceDirectory()) return;
    test::qtApplication();
    session = new Session;
    auto& s = *session;
    const QString systemAddress = QString::fromUtf8(std::getenv("QUORVALE_TEST_SYSTEM_BUS"));
    s.systemService = QDBusConnection::connectToBus(systemAddress, "logind");
    s.systemClient = QDBusConnection::connectToBus(systemAddress, "app-system");
    s.forger = QDBusConnection::connectToBus(systemAddress, "forger");
    s.lockerBus = QDBusConnection::connectToBus(systemAddress, "locker");
    s.sessionBus = QDBusConnection::sessionBus();
    s.sessionForger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "session-forger");
    s.ok = s.logind.serve({s.systemService}) && s.systemService.registerService("org.freedesktop.login1") &&
           s.sessionBus.isConnected() && enrolFromClip(s);
  }
  static void TearDownTestSuite() {
    if (!session) return;
    session->logind.stop();
  }

  void SetUp() override {
    if (!test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "runs inside the private session only";
    ASSERT_TRUE(session && session->ok) << "the private session did not come up";
    session->logind.lockedHint = 0;
    session->logind.unlockAnswer = test::PretendLogind::UnlockAnswer::signal;
    session->logind.unlockCalls = 0;
  }

  void TearDown() override {
    if (model) {
      model->lockMonitor().stop();
      if (model->coordinator()) model->coordinator()->stop();
      pump([] { return false; }, 0.1);
    }
    model.reset();
  }

  // The application's model with the given clip as its camera, a face and the password saved.
  void startApplication(const fs::path& camera) {
    LinuxPlatformOptions options;
    options.systemBus = session->systemClient;
    options.sessionBus = session->sessionBus;
    options.x11Display = std::getenv("DISPLAY");
    options.models = test::buildModelFolder();
    options.ownerPrompt = prompt;
    options.pam.name = kService;
    options.pam.directories = {*test::PamSandbox::serviceDirectory()};
    options.loop = loop;
    options.loginItem = std::make_shared<NoLoginItem>();
    options.camera = std::make_shared<FileCaptureBackend>(camera, 25, true, kCameraSpeed);
    options.shareCameraClaims = false;
    platform = std::make_shared<SessionPlatform>(std::move(options));
    model = UnlockModel::make(platform, loop, std::make_shared<InMemoryDefaultsStore>(), folder.path());

    std::vector<std::uint8_t> password(kPassword.begin(), kPassword.end());
    std::optional<PasswordCheckResult> saved;
    model->saveFaceAndPassword("owner", session->samples, password, [&](PasswordCheckResult r) { saved = r; });
    EXPECT_TRUE(password.empty());
    ASSERT_TRUE(pump([&] { return saved.has_value(); }, 20.0)) << "saving did not finish";
    ASSERT_EQ(saved->kind, PasswordCheckResult::Kind::correct) << saved->message;
    ASSERT_TRUE(model->isEnrolled() && model->hasPassword() && model->vaultUnlocked());
    ASSERT_EQ(model->identities().size(), 1U);
    EXPECT_EQ(model->identities()[0].modelIdentifier, session->embedderID);
    EXPECT_EQ(model->identities()[0].dimension, session->dimension);

    UnlockSettings settings = model->settings();
    settings.isEnabled = true;
    settings.triggers = {UnlockTrigger::onSpace};
    settings.scanSeconds = 10;
    model->setSettings(settings);
    ASSERT_TRUE(model->settings().isEnabled);
    model->startServices();
    ASSERT_TRUE(model->coordinator());
    model->coordinator()->onLog = [this](const std::string& line) { log.push_back(line); };
    pump([] { return false; }, 0.3);  // the lock monitor's subscriptions settle
  }

  // Runs Qt's loop and the engine's: while a look runs the engine's clock moves 0.25 s per
  // analysed frame (so a slow machine analyses as many frames as a quick one); otherwise with real time.
  bool pump(const std::function<bool()>& done, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto last = Clock::now();
    int seen = platform && platform->scanner ? platform->scanner->delivered.load() : 0;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const auto now = Clock::now();
      const double elapsed = std::chrono::duration<double>(now - last).count();
      last = now;
      const bool scanning = model && model->coordinator() && model->coordinator()->machine().isScanning();
      const int delivered = platform && platform->scanner ? platform->scanner->delivered.load() : 0;
      if (scanning) {
        if (delivered > seen)
          loop->advance(0.25 * (delivered - seen));
        else
          loop->runPending();
      } else {
        loop->advance(std::min(elapsed, 0.1));
      }
      seen = delivered;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  bool loggedPrefix(const std::string& prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // The look is over, and so is any typing it led to.
  bool lookEnded() const {
    using Kind = UnlockMachine::Phase::Kind;
    const auto kind = model->coordinator()->machine().phase().kind;
    return loggedPrefix("Looking") && kind != Kind::scanning && kind != Kind::typing;
  }

  // The genuine lock, then Space, as the owner comes back.
  // `strayKey`, when given, reaches the lock screen just before the Space, as a key pressed by the way.
  void lockAndPressSpace(std::optional<unsigned long> strayKey = std::nullopt) {
    session->lock();
    ASSERT_TRUE(pump([&] { return loggedPrefix("Locked"); }, 5.0)) << ::testing::PrintToString(log);
    if (strayKey) {
      ASSERT_TRUE(test::xtestKey(std::getenv("DISPLAY"), *strayKey));
    }
    ASSERT_TRUE(test::xtestKey(std::getenv("DISPLAY"), XK_space));
    ASSERT_TRUE(pump([&] { return loggedPrefix("Looking"); }, 5.0)) << ::testing::PrintToString(log);
  }

  static bool typedPassword(const std::string& transcript) {
    return transcript.find(kPassword) != std::string::npos || transcript.find("<Return>") != std::string::npos;
  }

  std::shared_ptr<test::ManualMainLoop> loop = std::make_shared<test::ManualMainLoop>(systemNow());
  std::shared_ptr<AnsweringPrompt> prompt = std::make_shared<AnsweringPrompt>();
  std::shared_ptr<SessionPlatform> platform;
  std::shared_ptr<UnlockModel> model;
  test::TempDir folder;
  std::vector<std::string> log;
};

// The private session, then this program again under pam_wrapper running the inner tests that
// `filter` selects. Skips (or fails in CI) when a part of the session is missing.
inline void runInPrivateSession(const std::string& filter) {
  if (test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "the session itself runs below";
  QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
  QUORVALE_REQUIRE(fs::exists(liveness("live-d12.mp4")) && fs::exists(liveness("live-d13.mp4")),
                   "the live clips in ../shared/fixtures/liveness");
  test::XvfbServer x;
  QUORVALE_REQUIRE(x.ok(), "Xvfb");
  test::PrivateDBus systemBus;
  QUORVALE_REQUIRE(systemBus.ok(), "dbus-daemon");
  test::PrivateKeyring keyring;
  QUORVALE_REQUIRE(keyring.ok(), "gnome-keyring-daemon on a private bus");
  // Debian's i3lock asks PAM's "i3lock" service for the same user and password.
  test::PamSandbox sandbox(kService, {{currentUserName(), kPassword}}, {{"i3lock", "account required pam_permit.so"}});
  QUORVALE_REQUIRE(sandbox.ok(), "pam_wrapper and pam_matrix (libpam-wrapper)");
  for (const auto& [key, value] : keyring.environment()) ::setenv(key.c_str(), value.c_str(), 1);
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("QUORVALE_TEST_SYSTEM_BUS", systemBus.address().c_str(), 1);
  // GLib-based libraries (libsecret) keep a few allocations for the life of the process.
  const auto suppressions = test::sourceDir() / "tests" / "support" / "system-library-leaks.supp";
  ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
  // Generous: a sanitizer build on two cores analyses frames many times slower.
  EXPECT_EQ(sandbox.runSelf(filter, 270.0), 0);
}

}  // namespace
}  // namespace quorvale
