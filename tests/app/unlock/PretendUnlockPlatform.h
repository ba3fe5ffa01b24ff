#pragma once
// Pretend parts for the application's model: each records what was made or asked, in order.

#include "QuorvaleUnlock/app/UnlockModel.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale::test {

using Calls = std::vector<std::string>;

struct PretendLockMonitor final : LockEventSource {
  explicit PretendLockMonitor(Calls& calls) : calls_(calls) {}
  void start() override { calls_.push_back("lockMonitor.start"); }
  void stop() override { calls_.push_back("lockMonitor.stop"); }
  bool isSleeping() const override { return false; }
  Calls& calls_;
};

struct PretendScanner final : PreloadingScanner {
  std::expected<void, std::string> start(int, const ScanConfiguration&, ObservationHandler) override { return {}; }
  void stop() override {}
  bool isRunning() const override { return false; }
  void preload() override { ++preloads; }
  int preloads = 0;
};

struct Quiet final : SpaceKeyListening, ActivityWatching {
  void start() override {}
  void stop() override {}
};

struct PretendLockState final : LockStateReading {
  bool isLocked() const override { return true; }
};

struct PretendVerifier final : MacPasswordVerifying {
  PasswordCheckResult answer = PasswordCheckResult::correct();
  std::vector<std::string> seen;
  PasswordCheckResult verify(std::span<const std::uint8_t> password) override {
    seen.emplace_back(password.begin(), password.end());
    return answer;
  }
};

struct PretendWindows final : UnlockWindows {
  explicit PretendWindows(Calls& calls) : calls_(calls) {}
  void beginWelcome(UnlockOnboardingMode mode) override {
    const char* names[] = {"welcome.begin(setUp)", "welcome.begin(addLook)", "welcome.begin(updatePassword)"};
    calls_.push_back(names[static_cast<int>(mode)]);
  }
  void showWelcome() override { calls_.push_back("welcome.show"); }
  void showSettings() override { calls_.push_back("settings.show"); }
  Calls& calls_;
};

struct PretendLoginItem final : LoginItem {
  bool registered = false;
  std::optional<std::string> failure;
  int sets = 0;
  bool isRegistered() const override { return registered; }
  std::expected<void, std::string> setRegistered(bool r) override {
    ++sets;
    if (failure) return std::unexpected(*failure);
    registered = r;
    return {};
  }
};

class PretendPlatform : public UnlockPlatform {
 public:
  std::unique_ptr<LockEventSource> makeLockMonitor() override {
    calls.push_back("makeLockMonitor");
    return std::make_unique<PretendLockMonitor>(calls);
  }
  std::shared_ptr<VaultKeyStore> makeKeyStore(const std::string& service, const std::string& account) override {
    calls.push_back("makeKeyStore(" + service + ", " + account + ")");
    return keyStore;
  }
  std::shared_ptr<OwnerCheck> makeOwnerCheck() override {
    calls.push_back("makeOwnerCheck");
    return owner;
  }
  std::shared_ptr<KeystrokeInjecting> makeKeystrokeInjector() override {
    calls.push_back("makeKeystrokeInjector");
    return injector;
  }
  std::shared_ptr<PreloadingScanner> makeScanner() override {
    calls.push_back("makeScanner");
    return scanner;
  }
  std::shared_ptr<UnlockPresenting> makePresenter() override {
    calls.push_back("makePresenter");
    return nullptr;
  }
  std::shared_ptr<SpaceKeyListening> makeSpaceKeyMonitor() override {
    calls.push_back("makeSpaceKeyMonitor");
    return quiet;
  }
  std::shared_ptr<ActivityWatching> makeActivityMonitor() override {
    calls.push_back("makeActivityMonitor");
    return quiet;
  }
  std::shared_ptr<UnlockClock> makeClock() override {
    calls.push_back("makeClock");
    return std::make_shared<SystemUnlockClock>(loop);
  }
  std::shared_ptr<LockStateReading> makeLockState() override {
    calls.push_back("makeLockState");
    return std::make_shared<PretendLockState>();
  }
  CameraPermission cameraPermission() override { return camera; }
  std::vector<std::string> cameraIDs() override { return cameras; }
  bool hasInputMonitoringAccess() override { return inputMonitoring; }
  bool accessibilityGranted() override { return accessibility; }
  Subscription observeAccessibility(std::function<void(bool)> o) override { return trust.add(std::move(o)); }
  bool onBuiltInDisplay() override { return builtIn; }
  std::shared_ptr<MacPasswordVerifying> makePasswordVerifier() override { return verifier; }
  std::expected<EmbedderStamp, std::string> embedderStamp() override { return stamp; }
  std::string embedderIdentifier() override { return stamp ? stamp->modelIdentifier : std::string(); }
  LoginItem& loginItem() override { return login; }
  UnlockWindows& windows() override { return windowsImpl; }

  std::shared_ptr<test::ManualMainLoop> loop = std::make_shared<test::ManualMainLoop>();
  Calls calls;
  std::shared_ptr<test::InMemoryKeyStore> keyStore = std::make_shared<test::InMemoryKeyStore>();
  std::shared_ptr<test::AnsweringOwnerCheck> owner = std::make_shared<test::AnsweringOwnerCheck>();
  std::shared_ptr<test::RecordingInjector> injector = std::make_shared<test::RecordingInjector>();
  std::shared_ptr<PretendScanner> scanner = std::make_shared<PretendScanner>();
  std::shared_ptr<Quiet> quiet = std::make_shared<Quiet>();
  std::shared_ptr<PretendVerifier> verifier = std::make_shared<PretendVerifier>();
  std::expected<EmbedderStamp, std::string> stamp = EmbedderStamp{"pretend-embedder-7", 96};
  CameraPermission camera = CameraPermission::granted;
  std::vector<std::string> cameras{"cam-built-in", "cam-external"};
  bool inputMonitoring = true;
  bool accessibility = true;
  bool builtIn = true;
  ObserverList<bool> trust;
  PretendLoginItem login;
  PretendWindows windowsImpl{calls};
};

}  // namespace quorvale::test
