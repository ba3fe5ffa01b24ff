// The application's launch, first window, reopen and shut-down sequences against pretend services.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleUnlock/app/AppDelegate.h"
#include "tests/app/unlock/PretendUnlockPlatform.h"

namespace quorvale {
namespace {

using test::Calls;

class RecordingUpdater final : public AppUpdater {
 public:
  explicit RecordingUpdater(Calls& calls) : calls_(calls) {}
  void start() override { calls_.push_back("updater.start"); }

 private:
  Calls& calls_;
};

// Windows that say whether they show, for the reopen rules.
struct OpenWindows final : UnlockWindows {
  explicit OpenWindows(Calls& calls) : calls_(calls) {}
  bool welcomeShowing() const override { return welcome; }
  bool settingsVisible() const override { return settings; }
  void beginWelcome(UnlockOnboardingMode) override { calls_.push_back("welcome.begin(setUp)"); }
  void showWelcome() override { calls_.push_back("welcome.show"); }
  void showSettings() override { calls_.push_back("settings.show"); }
  void observeAppHide() override { calls_.push_back("settings.observeAppHide"); }
  bool welcome = false;
  bool settings = false;
  Calls& calls_;
};

class WindowedPlatform final : public UnlockPlatform {
 public:
  // Everything but the windows from the recording pretend platform.
  explicit WindowedPlatform(std::shared_ptr<test::PretendPlatform> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<LockEventSource> makeLockMonitor() override { return inner_->makeLockMonitor(); }
  std::shared_ptr<VaultKeyStore> makeKeyStore(const std::string& s, const std::string& a) override {
    return inner_->makeKeyStore(s, a);
  }
  std::shared_ptr<OwnerCheck> makeOwnerCheck() override { return inner_->makeOwnerCheck(); }
  std::shared_ptr<KeystrokeInjecting> makeKeystrokeInjector() override { return inner_->makeKeystrokeInjector(); }
  std::shared_ptr<PreloadingScanner> makeScanner() override { return inner_->makeScanner(); }
  std::shared_ptr<UnlockPresenting> makePresenter() override { return inner_->makePresenter(); }
  std::shared_ptr<SpaceKeyListening> makeSpaceKeyMonitor() override { return inner_->makeSpaceKeyMonitor(); }
  std::shared_ptr<ActivityWatching> makeActivityMonitor() override { return inner_->makeActivityMonitor(); }
  std::shared_ptr<UnlockClock> makeClock() override { return inner_->makeClock(); }
  std::shared_ptr<LockStateReading> makeLockState() override { return inner_->makeLockState(); }
  CameraPermission cameraPermission() override { return inner_->cameraPermission(); }
  std::vector<std::string> cameraIDs() override { return inner_->cameraIDs(); }
  bool hasInputMonitoringAccess() override { return inner_->hasInputMonitoringAccess(); }
  bool accessibilityGranted() override { return inner_->accessibilityGranted(); }
  Subscription observeAccessibility(std::function<void(bool)> o) override {
    return inner_->observeAccessibility(std::move(o));
  }
  bool onBuiltInDisplay() override { return true; }
  std::shared_ptr<MacPasswordVerifying> makePasswordVerifier() override { return inner_->makePasswordVerifier(); }
  std::expected<EmbedderStamp, std::string> embedderStamp() override { return inner_->embedderStamp(); }
  std::string embedderIdentifier() override { return inner_->embedderIdentifier(); }
  LoginItem& loginItem() override { return inner_->loginItem(); }
  UnlockWindows& windows() override { return windows_; }

 private:
  std::shared_ptr<test::PretendPlatform> inner_;

 public:
  OpenWindows windows_{inner_->calls};
};

class RecordingServices final : public AppServices {
 public:
  RecordingServices(std::shared_ptr<WindowedPlatform> platform, std::shared_ptr<test::PretendPlatform> pretend,
                    std::filesystem::path folder, std::shared_ptr<DefaultsStore> defaults)
      : platform_(std::move(platform)),
        pretend_(std::move(pretend)),
        folder_(std::move(folder)),
        defaults_(std::move(defaults)) {}
  std::shared_ptr<UnlockModel> makeModel() override {
    calls().push_back("makeModel");
    return model = UnlockModel::make(platform_, pretend_->loop, defaults_, folder_);
  }
  bool loginItemRegistered() override {
    calls().push_back("loginItemRegistered");
    return false;
  }
  LaunchReason launchReason(bool) override {
    calls().push_back("launchReason");
    return reason;
  }
  void offerMoveIfNeeded() override { calls().push_back("offerMove"); }
  AppUpdater& updater() override { return updater_; }
  void startAccessibilityWatcher() override { calls().push_back("accessibility.startWatching"); }
  void releaseCameraClaims() override { calls().push_back("camera.releaseAll"); }
  MainLoop& loop() override { return *pretend_->loop; }

  Calls& calls() { return pretend_->calls; }
  LaunchReason reason = LaunchReason::opened;
  std::shared_ptr<UnlockModel> model;

 private:
  std::shared_ptr<WindowedPlatform> platform_;
  std::shared_ptr<test::PretendPlatform> pretend_;
  std::filesystem::path folder_;
  std::shared_ptr<DefaultsStore> defaults_;
  RecordingUpdater updater_{pretend_->calls};
};

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() { reset(); }
  // A fresh machine: empty folder, defaults and pretend services.
  void reset() {
    folder = std::make_unique<test::TempDir>();
    defaults = std::make_shared<InMemoryDefaultsStore>();
    pretend = std::make_shared<test::PretendPlatform>();
    platform = std::make_shared<WindowedPlatform>(pretend);
    services = std::make_unique<RecordingServices>(platform, pretend, folder->path(), defaults);
  }
  // Saves what a set-up would have saved, then starts over as a fresh launch.
  void setUpBefore(bool face, bool password, bool enabled) {
    auto model = UnlockModel::make(platform, pretend->loop, defaults, folder->path());
    if (password) {
      std::string text = "secret";
      std::vector<std::uint8_t> bytes(text.begin(), text.end());
      std::optional<PasswordCheckResult> answer;
      std::optional<std::vector<FaceSample>> samples;
      if (face) samples = std::vector<FaceSample>{FaceSample{std::vector<float>(96, 0.1F), {}, 0, {}}};
      model->saveFaceAndPassword("owner", samples, bytes, [&](PasswordCheckResult r) { answer = r; });
      for (int i = 0; i < 5000 && !answer; ++i) {
        pretend->loop->advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(answer && answer->kind == PasswordCheckResult::Kind::correct);
    }
    model->setEnabled(enabled);
    model->vault().lock();
    pretend->loop->advance(0.1);
    pretend->calls.clear();
    pretend->owner->reasons.clear();
  }

  std::unique_ptr<test::TempDir> folder;
  std::shared_ptr<InMemoryDefaultsStore> defaults;
  std::shared_ptr<test::PretendPlatform> pretend;
  std::shared_ptr<WindowedPlatform> platform;
  std::unique_ptr<RecordingServices> services;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder) {
  AppDelegate delegate(*services);
  delegate.didFinishLaunching();
  const Calls expected{"makeModel",
                       "makeLockMonitor",
                       "makeKeyStore(app.kelpmarrows.unlock.vault, vault-key)",
                       "makeOwnerCheck",
                       "makeKeystrokeInjector",
                       "loginItemRegistered",
                       "launchReason",
                       "offerMove",
                       "updater.start",
                       "accessibility.startWatching",
                       "settings.observeAppHide",
                       "makeScanner",
                       "makePresenter",
                       "makeSpaceKeyMonitor",
                       "makeActivityMonitor",
                       "makeClock",
                       "makeLockState",
                       "lockMonitor.start"};
  EXPECT_EQ(pretend->calls, expected);
  EXPECT_FALSE(delegate.shouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegateTest, FirstWindowAndVaultOpeningByLaunch) {
  struct Case {
    const char* name;
    LaunchReason reason;
    bool face, password, enabled;
    Calls windowsAt04, windowsAt06;
    bool opensVault;
  };
  const std::vector<Case> cases{
      {"opened, nothing saved",
       LaunchReason::opened,
       false,
       false,
       false,
       {},
       {"welcome.begin(setUp)", "welcome.show"},
       false},
      {"opened, only the password",
       LaunchReason::opened,
       false,
       true,
       false,
       {},
       {"welcome.begin(setUp)", "welcome.show"},
       false},
      {"opened, all saved and on", LaunchReason::opened, true, true, true, {"settings.show"}, {"settings.show"}, true},
      {"at login, nothing saved", LaunchReason::login, false, false, false, {}, {}, false},
      {"after a relaunch, all saved and on", LaunchReason::relaunch, true, true, true, {}, {}, true},
      {"opened, all saved but off",
       LaunchReason::opened,
       true,
       true,
       false,
       {"settings.show"},
       {"settings.show"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    setUpBefore(c.face, c.password, c.enabled);
    services->reason = c.reason;
    AppDelegate delegate(*services);
    delegate.didFinishLaunching();
    auto windowCalls = [&] {
      Calls shown;
      for (const auto& call : pretend->calls) {
        if (call.rfind("welcome.", 0) == 0 || call == "settings.show") shown.push_back(call);
      }
      return shown;
    };
    EXPECT_TRUE(windowCalls().empty()) << "nothing opens at once";
    pretend->loop->advance(0.41);
    EXPECT_EQ(windowCalls(), c.windowsAt04);
    pretend->loop->advance(0.2);
    EXPECT_EQ(windowCalls(), c.windowsAt06);
    pretend->loop->advance(1.3);
    EXPECT_TRUE(pretend->owner->reasons.empty()) << "no owner check before 2 s";
    for (int i = 0; i < 50; ++i) {
      pretend->loop->advance(0.02);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The owner check runs on the vault's worker, which a loaded machine may start late.
    for (int i = 0; i < 3000 && c.opensVault && pretend->owner->started() == 0; ++i) {
      pretend->loop->runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pretend->owner->reasons.size(), c.opensVault ? 1U : 0U);
    delegate.willTerminate();
  }
}

TEST_F(AppDelegateTest, ReopenBringsTheRightWindowForward) {
  struct Case {
    const char* name;
    bool welcomeOpen, settingsOpen, ready;
    Calls expected;
  };
  const std::vector<Case> cases{
      {"onboarding open", true, true, false, {"welcome.show"}},
      {"settings open", false, true, false, {"settings.show"}},
      {"nothing open, ready", false, false, true, {"settings.show"}},
      {"nothing open, not ready", false, false, false, {"welcome.begin(setUp)", "welcome.show"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    setUpBefore(c.ready, c.ready, false);
    services->reason = LaunchReason::login;
    AppDelegate delegate(*services);
    delegate.didFinishLaunching();
    platform->windows_.welcome = c.welcomeOpen;
    platform->windows_.settings = c.settingsOpen;
    pretend->calls.clear();
    EXPECT_FALSE(delegate.shouldHandleReopen());
    EXPECT_EQ(pretend->calls, c.expected);
  }
}

TEST_F(AppDelegateTest, ShutDownStopsTheEngineLocksTheVaultAndReleasesTheCamera) {
  setUpBefore(true, true, true);
  AppDelegate delegate(*services);
  delegate.didFinishLaunching();
  std::optional<bool> opened;
  services->model->openVault([&] { opened = true; });
  for (int i = 0; i < 5000 && !opened; ++i) {
    pretend->loop->advance(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(services->model->vault().isUnlocked());
  pretend->calls.clear();
  delegate.willTerminate();
  EXPECT_EQ(pretend->calls, (Calls{"lockMonitor.stop", "camera.releaseAll"}));
  EXPECT_FALSE(services->model->vault().isUnlocked());
  EXPECT_FALSE(services->model->autoLocker()->isRunning());
  delegate.willTerminate();
  EXPECT_EQ(pretend->calls.size(), 2U) << "the shut-down runs once";
}

TEST_F(AppDelegateTest, ShutDownLetsTheModelAndItsWorkersGoWhateverIsStillScheduled) {
  struct Case {
    const char* name;
    LaunchReason reason;
    bool allSavedAndOn;
  };
  // The first window and the vault opening wait on the loop; at login nothing does.
  const std::vector<Case> cases{
      {"the welcome window to come", LaunchReason::opened, false},
      {"the settings window and the vault opening to come", LaunchReason::opened, true},
      {"nothing to come", LaunchReason::login, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    setUpBefore(c.allSavedAndOn, c.allSavedAndOn, c.allSavedAndOn);
    services->reason = c.reason;
    const auto workersBefore = Worker::living();
    std::weak_ptr<UnlockModel> model;
    {
      AppDelegate delegate(*services);
      delegate.didFinishLaunching();
      model = delegate.model();
      EXPECT_NE(Worker::living(), workersBefore) << "the model's workers run while it lives";
      delegate.willTerminate();
    }
    services->model.reset();
    EXPECT_TRUE(model.expired()) << "the loop still holds the model";
    EXPECT_EQ(Worker::living(), workersBefore);
  }
}

}  // namespace
}  // namespace quorvale
