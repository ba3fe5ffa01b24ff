// How long an unlock takes at a real locker, from the key that wakes the screen to the Return that
// i3lock receives: the application's model in a private session (Xvfb, private buses with a pretend
// logind and gnome-keyring, PAM through pam_wrapper, Debian's i3lock), a live clip played at real
// time as a 30 fps camera, the real clock and main loop. Prints each run, then the median and worst.
// With --locker session the lock screen is one that ends the lock when the session asks (as GNOME
// Shell's and Plasma's do): nothing is typed, and the time is until it clears the locked flag.
//
//   build/bench/unlock-timing [--runs N] [--clip FILE] [--enrol FILE] [--locker i3lock|session]
//   (enrolled from the clip by default)

#include <X11/keysym.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/ProcessMemory.h"
#include "QuorvaleUnlock/app/LinuxUnlockPlatform.h"
#include "QuorvaleUnlock/app/UnlockModel.h"
#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/session/linux/X11Connection.h"
#include "QuorvaleUnlockCore/storage/linux/PamAuthentication.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/PamSandbox.h"
#include "tests/support/PretendLogind.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

// Xlib after Qt: its macros (Status, Bool) break Qt's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kService = "quorvale-unlock";
const std::string kPassword = "Kelp marrows drift over the harbour 7!";
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");
constexpr double kCameraFramesPerSecond = 30;

double secondsSince(Clock::time_point start, Clock::time_point t) {
  return std::chrono::duration<double>(t - start).count();
}

struct Options {
  int runs = 10;
  fs::path clip;
  fs::path enrol;
  bool sessionLocker = false;  // a locker that obeys the session instead of i3lock
};

// ---- What is timed

// The clip as a camera that notes when the first picture of each opening was handed out.
class TimedCamera final : public CaptureBackend {
 public:
  explicit TimedCamera(fs::path clip) : inner_(std::move(clip), kCameraFramesPerSecond, true, 1.0) {}
  CameraPermission permission() const override { return inner_.permission(); }
  std::vector<CameraDevice> devices() const override { return inner_.devices(); }
  std::optional<CameraDevice> defaultDevice() const override { return inner_.defaultDevice(); }
  std::expected<void, std::string> open(const CameraDevice& device) override {
    opened = Clock::now().time_since_epoch().count();
    firstPicture = 0;
    return inner_.open(device);
  }
  void close() override { inner_.close(); }
  cv::Mat read() override {
    cv::Mat picture = inner_.read();
    if (!picture.empty() && firstPicture.load() == 0) firstPicture = Clock::now().time_since_epoch().count();
    return picture;
  }
  bool lastReadWasUnreadable() const override { return inner_.lastReadWasUnreadable(); }
  std::optional<TimePoint> lastPictureTime() const override { return inner_.lastPictureTime(); }

  std::atomic<Clock::rep> opened{0};
  std::atomic<Clock::rep> firstPicture{0};

 private:
  FileCaptureBackend inner_;
};

// Key presses as the X server delivers them to everyone, grabs or not (XInput 2.1 raw events), noted on
// a thread of their own so the main loop's work does not delay the note.
class KeyWatch {
 public:
  explicit KeyWatch(const std::string& display) : x_(display) {
    if (!x_) return;
    Display* d = x_.display();
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &opcode_, &event, &error)) return;
    if (XIQueryVersion(d, &major, &minor) != Success) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSync(d, False);
    returnCode_ = XKeysymToKeycode(d, XK_Return);
    endCode_ = XKeysymToKeycode(d, XK_End);
    ok_ = returnCode_ != 0 && endCode_ != 0;
    if (ok_) thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
  }
  bool ok() const { return ok_; }
  // The first End (typing clears the field with it first) and the first Return since the last reset.
  void reset() {
    firstKey = 0;
    firstReturn = 0;
  }
  std::atomic<Clock::rep> firstKey{0};
  std::atomic<Clock::rep> firstReturn{0};

 private:
  void watch(const std::stop_token& stop) {
    Display* d = x_.display();
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    while (!stop.stop_requested()) {
      if (XPending(d) == 0) {
        ::poll(&fd, 1, 50);
        continue;
      }
      XEvent event;
      XNextEvent(d, &event);
      const auto at = Clock::now().time_since_epoch().count();
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(d, cookie)) continue;
      if (cookie->evtype == XI_RawKeyPress) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        Clock::rep none = 0;
        if (armed && raw->detail == endCode_) firstKey.compare_exchange_strong(none, at);
        none = 0;
        if (armed && raw->detail == returnCode_) firstReturn.compare_exchange_strong(none, at);
      }
      XFreeEventData(d, cookie);
    }
  }

  X11Connection x_;
  int opcode_ = 0;
  int returnCode_ = 0;
  int endCode_ = 0;
  bool ok_ = false;

 public:
  std::atomic<bool> armed{false};  // keys before the look (the wake key) are not the typing

 private:
  std::jthread thread_;
};

// Runs the application's own loop (Qt's) until `done`, checking every millisecond; false at the limit.
bool spin(const std::function<bool()>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  if (done()) return true;
  QEventLoop wait;
  QTimer check;
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done() || Clock::now() > deadline) wait.quit();
  });
  check.start();
  wait.exec();
  return done();
}

// ---- The session

class NoLoginItem final : public LoginItem {
 public:
  bool isRegistered() const override { return false; }
  std::expected<void, std::string> setRegistered(bool) override { return {}; }
};

class AnsweringPrompt final : public OwnerPrompt {
 public:
  std::optional<SecretBytes> askPassword(const std::string&, const std::string&) override {
    return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size()));
  }
};

// Face samples from frames of a clip, as the enrolment would save them.
std::vector<FaceSample> enrolFrom(const fs::path& clipPath) {
  auto models = FaceModels::loadRecognition(test::buildModelFolder());
  if (!models) return {};
  return test::samplesFromClip(*models, clipPath);
}

bool keyboardGrabbed(const std::string& display) {
  X11Connection x(display);
  return x && keyboardGrabbedByAnother(x.display());
}

std::optional<long> statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return std::nullopt;
}

struct Run {
  double looking = -1, opened = -1, firstPicture = -1, decided = -1, firstKey = -1, returnKey = -1, typedLog = -1,
         lockerEnded = -1;
  bool unlocked = false;
};

std::string ms(double seconds) { return seconds < 0 ? "    –" : fmt::format("{:5.0f}", seconds * 1000); }

int timeUnlocks(const Options& options) {
  test::qtApplication();
  const std::string display = std::getenv("DISPLAY");
  const QString systemAddress = QString::fromUtf8(std::getenv("QUORVALE_TEST_SYSTEM_BUS"));
  auto systemService = QDBusConnection::connectToBus(systemAddress, "logind");
  auto systemClient = QDBusConnection::connectToBus(systemAddress, "app-system");
  test::PretendLogind logind{kSessionPath};
  if (!logind.serve({systemService}) || !systemService.registerService("org.freedesktop.login1")) {
    std::cerr << "unlock-timing: the pretend logind did not come up\n";
    return 1;
  }
  const auto signal = [&](const char* name) {
    systemService.send(
        QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"), name));
  };
  // The lock screen that acts on the session's Unlock: noted when it ends the lock, before the flag clears.
  auto lockerBus = QDBusConnection::connectToBus(systemAddress, "locker");
  std::optional<test::ObedientLocker> obedient;
  std::atomic<Clock::rep> obeyedAt{0};
  if (options.sessionLocker) {
    obedient.emplace(logind, lockerBus, systemService);
    obedient->onUnlock = [&] { obeyedAt = Clock::now().time_since_epoch().count(); };
  }

  const auto samples = enrolFrom(options.enrol);
  if (samples.empty()) {
    std::cerr << "unlock-timing: no face found to enrol in " << options.enrol << "\n";
    return 1;
  }
  KeyWatch keys(display);
  if (!keys.ok()) {
    std::cerr << "unlock-timing: the X server reports no raw key events\n";
    return 1;
  }

  auto loop = std::make_shared<QtMainLoop>();
  auto camera = std::make_shared<TimedCamera>(options.clip);
  test::TempDir folder;
  LinuxPlatformOptions platformOptions;
  platformOptions.systemBus = systemClient;
  platformOptions.sessionBus = QDBusConnection::sessionBus();
  platformOptions.x11Display = display;
  platformOptions.models = test::buildModelFolder();
  platformOptions.ownerPrompt = std::make_shared<AnsweringPrompt>();
  platformOptions.pam.name = kService;
  platformOptions.pam.directories = {*test::PamSandbox::serviceDirectory()};
  platformOptions.loop = loop;
  platformOptions.loginItem = std::make_shared<NoLoginItem>();
  platformOptions.camera = camera;
  platformOptions.shareCameraClaims = false;
  auto platform = std::make_shared<LinuxUnlockPlatform>(std::move(platformOptions));
  auto model = UnlockModel::make(platform, loop, std::make_shared<InMemoryDefaultsStore>(), folder.path());

  std::vector<std::uint8_t> password(kPassword.begin(), kPassword.end());
  std::optional<PasswordCheckResult> saved;
  model->saveFaceAndPassword("owner", samples, password, [&](PasswordCheckResult r) { saved = r; });
  if (!spin([&] { return saved.has_value(); }, 60) || saved->kind != PasswordCheckResult::Kind::correct) {
    std::cerr << "unlock-timing: saving the face and password failed\n";
    return 1;
  }
  UnlockSettings settings = model->settings();
  settings.isEnabled = true;
  settings.triggers = {UnlockTrigger::onSpace};
  settings.scanSeconds = 10;
  model->setSettings(settings);
  model->startServices();
  if (!model->coordinator()) {
    std::cerr << "unlock-timing: the engine did not start\n";
    return 1;
  }
  std::vector<std::pair<Clock::time_point, std::string>> log;
  model->coordinator()->onLog = [&](const std::string& line) { log.emplace_back(Clock::now(), line); };
  const auto logged = [&](const std::string& prefix) -> std::optional<Clock::time_point> {
    for (const auto& [at, line] : log) {
      if (line.rfind(prefix, 0) == 0) return at;
    }
    return std::nullopt;
  };
  spin([] { return false; }, 0.5);  // the lock monitor's subscriptions settle
  // The peak from here on is that of the looks, not of the enrolment above (which loads its own models).
  const auto beforeLooks = statusKilobytes("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";

  // i3lock checks the password against the sandbox through pam_wrapper; a sanitizer runtime preloaded
  // beside it has no place in a program built without it.
  std::string preload;
  for (const auto& part : QString::fromUtf8(std::getenv("LD_PRELOAD")).split(u':')) {
    if (part.contains(QStringLiteral("pam_wrapper"))) preload = part.toStdString();
  }
  const auto i3lock = test::findProgram("i3lock");
  X11Connection waker(display);
  if ((!i3lock && !options.sessionLocker) || !waker) {
    std::cerr << "unlock-timing: no i3lock, or no X display\n";
    return 1;
  }
  const KeyCode space = XKeysymToKeycode(waker.display(), XK_space);
  std::optional<long> afterFirstLook;

  std::vector<Run> runs;
  for (int i = 0; i < options.runs; ++i) {
    std::optional<test::ChildProcess> locker;
    if (!options.sessionLocker) {
      locker.emplace(std::vector<std::string>{i3lock->string(), "--nofork", "--color=203040"},
                     std::map<std::string, std::string>{{"LD_PRELOAD", preload}});
      if (!spin([&] { return keyboardGrabbed(display); }, 20)) {
        std::cerr << "unlock-timing: i3lock did not take the keyboard\n";
        return 1;
      }
    }
    obeyedAt = 0;
    log.clear();
    logind.lockedHint = 1;
    signal("Lock");
    if (!spin([&] { return logged("Locked").has_value(); }, 10)) {
      std::cerr << "unlock-timing: the lock went unseen\n";
      return 1;
    }
    // The owner comes back a while after the lock.
    spin([] { return false; }, 2.0);
    keys.reset();
    keys.armed = true;
    camera->opened = 0;
    camera->firstPicture = 0;

    const auto wake = Clock::now();
    XTestFakeKeyEvent(waker.display(), space, True, CurrentTime);
    XTestFakeKeyEvent(waker.display(), space, False, CurrentTime);
    XSync(waker.display(), False);
    std::optional<int> ended;
    Clock::time_point endedAt;
    const auto lockerEnded = [&] {
      if (ended) return true;
      if (locker) {
        if ((ended = locker->wait(0))) endedAt = Clock::now();
      } else if (const auto at = obeyedAt.load(); at != 0) {
        ended = 0;
        endedAt = Clock::time_point(Clock::duration(at));
      }
      return ended.has_value();
    };
    spin([&] { return lockerEnded() || logged("Stopped looking").has_value(); }, 20);
    // A locker that took a wrong password carries on; give it the time its check takes.
    if (!ended) spin(lockerEnded, 3);
    keys.armed = false;

    Run run;
    const auto since = [&](std::optional<Clock::time_point> t) { return t ? secondsSince(wake, *t) : -1.0; };
    const auto sinceRaw = [&](Clock::rep raw) {
      return raw == 0 ? -1.0 : secondsSince(wake, Clock::time_point(Clock::duration(raw)));
    };
    run.looking = since(logged("Looking"));
    run.opened = sinceRaw(camera->opened.load());
    run.firstPicture = sinceRaw(camera->firstPicture.load());
    run.decided = since(logged("Recognised"));
    run.firstKey = sinceRaw(keys.firstKey.load());
    run.returnKey = sinceRaw(keys.firstReturn.load());
    run.typedLog = since(logged("Typed the password"));
    run.lockerEnded = ended ? secondsSince(wake, endedAt) : -1.0;
    run.unlocked = ended && *ended == 0;
    runs.push_back(run);
    if (!afterFirstLook) afterFirstLook = statusKilobytes("VmHWM:");

    fmt::print(
        "run {:2}: look {} camera open {} first frame {} decided {} typing starts {} Return {} locker ended {}{}\n",
        i + 1, ms(run.looking), ms(run.opened), ms(run.firstPicture), ms(run.decided), ms(run.firstKey),
        ms(run.returnKey), ms(run.lockerEnded), run.unlocked ? "" : "  (not unlocked)");
    for (const auto& [at, line] : log) {
      if (std::getenv("UNLOCK_TIMING_LOG")) fmt::print("  {:6.0f} ms  {}\n", secondsSince(wake, at) * 1000, line);
    }

    // The locker let the session go: logind says so, and the engine stands down.
    if (locker) locker->terminate();
    if (logind.lockedHint == 1) logind.setLockedHint(systemService, false);
    spin(
        [&] {
          using Kind = UnlockMachine::Phase::Kind;
          const auto kind = model->coordinator()->machine().phase().kind;
          return kind != Kind::scanning && kind != Kind::typing && kind != Kind::verifying;
        },
        10);
    spin([] { return false; }, 0.5);
  }

  // Median and worst of each split over the runs that unlocked.
  const auto summary = [&](const char* what, const std::function<double(const Run&)>& of) {
    std::vector<double> values;
    for (const auto& r : runs) {
      const double v = of(r);
      if (r.unlocked && v >= 0) values.push_back(v);
    }
    if (values.empty()) {
      fmt::print("{:<44} –\n", what);
      return;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    fmt::print("{:<44} median {:5.0f} ms  worst {:5.0f} ms  best {:5.0f} ms\n", what, median * 1000,
               values.back() * 1000, values.front() * 1000);
  };
  const auto span = [](double from, double to) { return from < 0 || to < 0 ? -1.0 : to - from; };
  int unlocked = 0;
  for (const auto& r : runs) unlocked += r.unlocked ? 1 : 0;
  fmt::print("\n{} of {} runs unlocked (clip {}, {} fps, enrolled from {})\n", unlocked, runs.size(),
             options.clip.filename().string(), kCameraFramesPerSecond, options.enrol.filename().string());
  summary("wake -> Return at i3lock", [](const Run& r) { return r.returnKey; });
  summary("  wake -> camera's first frame", [](const Run& r) { return r.firstPicture; });
  summary("    wake -> look started", [](const Run& r) { return r.looking; });
  summary("    wake -> camera opening (when it opens)", [](const Run& r) { return r.opened; });
  summary("    camera opening -> first frame", [&](const Run& r) { return span(r.opened, r.firstPicture); });
  summary("  first frame -> liveness decided", [&](const Run& r) { return span(r.firstPicture, r.decided); });
  summary("  decided -> Return", [&](const Run& r) { return span(r.decided, r.returnKey); });
  summary("    decided -> typing starts (End)", [&](const Run& r) { return span(r.decided, r.firstKey); });
  summary("    typing starts -> Return", [&](const Run& r) { return span(r.firstKey, r.returnKey); });
  summary(options.sessionLocker ? "wake -> the locker ended the lock (nothing typed)"
                                : "wake -> i3lock ended (PAM took the password)",
          [](const Run& r) { return r.lockerEnded; });
  summary("  decided -> locker ended", [&](const Run& r) { return span(r.decided, r.lockerEnded); });
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  fmt::print(
      "resident memory: {} MB before the first look; peak (VmHWM) {} MB over the first look, {} MB over all; "
      "the process's peak with the enrolment (ru_maxrss) {} MB\n",
      beforeLooks.value_or(0) / 1024, afterFirstLook.value_or(0) / 1024, statusKilobytes("VmHWM:").value_or(0) / 1024,
      usage.ru_maxrss / 1024);

  model->lockMonitor().stop();
  model->coordinator()->stop();
  spin([] { return false; }, 0.2);
  model.reset();
  logind.stop();
  return unlocked == int(runs.size()) ? 0 : 3;
}

}  // namespace
}  // namespace quorvale

int main(int argc, char** argv) {
  using namespace quorvale;
  // The heap as the application holds it, so that the memory figures are the application's.
  keepHeapArenasFew();
  Options options;
  const auto liveness = test::livenessFixturesDir();
  bool inner = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--inner") {
      inner = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--clip" && i + 1 < argc) {
      options.clip = argv[++i];
    } else if (arg == "--enrol" && i + 1 < argc) {
      options.enrol = argv[++i];
    } else if (arg == "--locker" && i + 1 < argc &&
               (std::string(argv[i + 1]) == "session" || std::string(argv[i + 1]) == "i3lock")) {
      options.sessionLocker = std::string(argv[++i]) == "session";
    } else {
      std::cerr << "Usage: unlock-timing [--runs N] [--clip FILE] [--enrol FILE] [--locker i3lock|session]\n";
      return 2;
    }
  }
  // The two clips show the same man, but a face enrolled from one is not recognised in the other.
  if (options.clip.empty() && liveness) options.clip = *liveness / "live-d12.mp4";
  if (options.enrol.empty()) options.enrol = options.clip;
  if (inner) return timeUnlocks(options);

  const auto missing = [](const std::string& what) {
    std::cerr << "unlock-timing: missing " << what << "\n";
    return 77;
  };
  if (!test::modelFilesPresent()) return missing("the face model files (scripts/bootstrap installs them)");
  if (!fs::exists(options.clip) || !fs::exists(options.enrol)) return missing("the live clips");
  if (!options.sessionLocker && !test::findProgram("i3lock")) return missing("i3lock");
  test::XvfbServer x;
  if (!x.ok()) return missing("Xvfb");
  test::PrivateDBus systemBus;
  if (!systemBus.ok()) return missing("dbus-daemon");
  test::PrivateKeyring keyring;
  if (!keyring.ok()) return missing("gnome-keyring-daemon");
  test::PamSandbox sandbox(kService, {{currentUserName(), kPassword}}, {{"i3lock", "account required pam_permit.so"}});
  if (!sandbox.ok()) return missing("pam_wrapper and pam_matrix (libpam-wrapper)");
  for (const auto& [key, value] : keyring.environment()) ::setenv(key.c_str(), value.c_str(), 1);
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("QUORVALE_TEST_SYSTEM_BUS", systemBus.address().c_str(), 1);
  std::vector<std::string> args = {"--inner",
                                   "--runs",
                                   std::to_string(options.runs),
                                   "--clip",
                                   options.clip.string(),
                                   "--enrol",
                                   options.enrol.string(),
                                   "--locker",
                                   options.sessionLocker ? "session" : "i3lock"};
  std::string report;
  const auto status = sandbox.runSelfWith(args, 60.0 + 30.0 * options.runs, &report);
  // A failed run's output is shown as it ends.
  if (status == 0) std::fputs(report.c_str(), stdout);
  return status.value_or(1);
}
