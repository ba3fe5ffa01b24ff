// quorvale-unlock: the application. One per session; a second start brings the first forward.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/ProcessMemory.h"
#include "QuorvaleKit/foundation/ProcessSafety.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/shared/FamilyCameraUse.h"
#include "QuorvaleKit/shared/SharedDocument.h"
#include "QuorvaleKit/system/AccessibilityWatcher.h"
#include "QuorvaleKit/system/InstallLocation.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/LaunchReason.h"
#include "QuorvaleKit/system/linux/ConsoleSession.h"
#include "QuorvaleKit/system/linux/SessionActivitySource.h"
#include "QuorvaleKit/system/widgets/ApplicationActivation.h"
#include "QuorvaleKit/system/widgets/MoveOfferDialogs.h"
#include "QuorvaleUnlock/app/AppCommandLine.h"
#include "QuorvaleUnlock/app/AppDelegate.h"
#include "QuorvaleUnlock/app/AppIdentity.h"
#include "QuorvaleUnlock/app/AutostartLoginItem.h"
#include "QuorvaleUnlock/app/LinuxUnlockPlatform.h"
#include "QuorvaleUnlock/app/LockShortcut.h"
#include "QuorvaleUnlock/app/ModelLocation.h"
#include "QuorvaleUnlock/app/PasswordSheet.h"
#include "QuorvaleUnlock/app/QuitKey.h"
#include "QuorvaleUnlock/app/SingleInstance.h"
#include "QuorvaleUnlock/app/UnlockActivitySource.h"
#include "QuorvaleUnlock/onboarding/AccountName.h"
#include "QuorvaleUnlock/onboarding/LinuxWelcomePermissions.h"
#include "QuorvaleUnlock/onboarding/views/AppWelcome.h"
#include "QuorvaleUnlock/settings/SettingsConfirmation.h"
#include "QuorvaleUnlock/settings/SettingsWindows.h"
#include "QuorvaleUnlock/settings/UnlockAcknowledgements.h"
#include "QuorvaleUnlock/settings/linux/X11Activation.h"
#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"
#include "QuorvaleUnlockCore/session/LockMonitor.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// Ends the event loop at once. QCoreApplication::quit() asks every window to close first and gives
// up when one says no; a quit the user or the session asked for is never refused.
void quitApplication() { QCoreApplication::exit(0); }

class LinuxAppServices final : public AppServices {
 public:
  LinuxAppServices(std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<MainLoop> loop,
                   std::vector<std::string> arguments, std::optional<fs::path> recordedCamera,
                   std::vector<std::string> notices)
      : defaults_(std::move(defaults)),
        loop_(std::move(loop)),
        arguments_(std::move(arguments)),
        notices_(std::move(notices)) {
    // One recorded camera serves the lock screen and the set-up alike.
    if (recordedCamera) {
      recorded_ =
          std::make_shared<FileCaptureBackend>(*recordedCamera, AppCommandLine::framesPerSecond(*recordedCamera), true);
    }
  }
  ~LinuxAppServices() override {
    if (windows_) windows_->detach();
  }

  std::shared_ptr<UnlockModel> makeModel() override {
    LinuxPlatformOptions options;
    options.systemBus = QDBusConnection::systemBus();
    options.sessionBus = QDBusConnection::sessionBus();
    // The kit's one reader of the session's signals, which the lock monitor and the activity source both
    // observe; it asks logind for the session once, and the lock readers share its answer.
    options.sessionSignals = KitContext::required().sessionSignals();
    options.sessionPath = options.sessionSignals->sessionPath();
    options.models = installedModelFolder();
    options.ownerPrompt = std::make_shared<PasswordSheetPrompt>(quitApplication);
    options.loop = loop_;
    welcome_ = makeWelcome(options.models);
    windows_ = std::make_shared<SettingsWindows>(welcome_);
    options.windows = windows_;
    options.loginItem = loginItem_;
    options.accessibility = &AccessibilityWatcher::shared();
    options.camera = recorded_;
    options.cameraIsRecording = recorded_ != nullptr;
    const QString sessionPath = options.sessionPath;
    auto platform = std::make_shared<LinuxUnlockPlatform>(std::move(options));
    *platform_ = platform;
    auto model = UnlockModel::make(platform, loop_, defaults_, AppIdentity::appSupportFolder());
    welcome_->attach(model);
    // The kit's timers rest on the engine's lock and sleep facts; the session adds the rest.
    auto reported = std::make_shared<ReportedActivitySource>(
        [reader = std::make_shared<SessionLockReader>(QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                                                      sessionPath, loop_.get())] {
          return ScreenLock::isLocked(*reader);
        });
    auto session = std::make_shared<SessionActivitySource>(
        KitContext::required().sessionSignals(),
        std::set<ActivityPause>{ActivityPause::away, ActivityPause::displaysAsleep});
    KitContext::required().useActivitySource(std::make_shared<UnlockActivitySource>(reported, session));
    lockFacts_ =
        model->observeLockEvents([reported](LockEvent event) { UnlockActivitySource::report(*reported, event); });
    attachSettings(model);
    // A login starts whatever the entry says: one changed behind our back is put right before the
    // desktop reads it again.
    if (auto restored = loginItem_->restoreIfChanged()) {
      std::fprintf(stderr, "quorvale-unlock: %s\n", restored->c_str());
      notices_.push_back(std::move(*restored));
    }
    for (auto& notice : notices_) model->addNotice(std::move(notice));
    notices_.clear();
    return model;
  }

  bool loginItemRegistered() override { return loginItem_->isRegistered(); }

  LaunchReason launchReason(bool loginItemEnabled) override {
    return LaunchReasons::current(loginItemEnabled, *defaults_, systemNow(), arguments_,
                                  [] { return consoleSessionStart(); });
  }

  void offerMoveIfNeeded() override {
    MoveOfferDialogs dialogs;
    InstallLocation::OfferContext context;
    context.defaults = defaults_.get();
    context.prompt = &dialogs;
    context.program = program();
    context.home = UserFolders::home();
    context.applicationID = SingleInstance::busName;
    context.relaunch = [](const fs::path& moved) { InstallLocation::relaunch(moved); };
    InstallLocation::offerMoveIfNeeded("Quorvale Unlock", context);
  }

  AppUpdater& updater() override { return updater_; }
  void startAccessibilityWatcher() override { AccessibilityWatcher::shared().startWatching(); }
  void releaseCameraClaims() override {
    FamilyCamera::shared().releaseAll();
    // The release is announced as the process ends; it has to leave before the process does.
    if (auto notifier = SharedDocuments::defaultNotifier()) notifier->flush();
  }
  MainLoop& loop() override { return *loop_; }

  // The set-up window over its own V4L2 cameras and the installed face models.
  std::shared_ptr<AppWelcome> makeWelcome(const ModelFolder& models) {
    auto cameras = std::make_shared<V4L2CaptureBackend>();
    AppWelcome::Options welcome;
    welcome.loop = loop_;
    welcome.camera = recorded_ ? std::shared_ptr<CaptureBackend>(recorded_) : cameras;
    welcome.cameraClaims = recorded_ ? nullptr : familyCameraClaims(FamilyCamera::shared());
    welcome.recordedCamera = recorded_ != nullptr;
    welcome.loadRecognizer = EnrolmentCapture::loaderFrom(models);
    welcome.makePermissions = [loop = loop_, cameras, recorded = recorded_,
                               platform = platform_](std::function<std::optional<std::string>()> chosen) {
      LinuxWelcomePermissions::Options options{
          *loop, AccessibilityWatcher::shared(), [cameras, chosen] { return chosenCameraNode(*cameras, chosen()); },
          AccessibilityAccess::sessionFor(), LinuxWelcomePermissions::currentUserName()};
      if (recorded) options.recordedCamera = true;
      // What the engine learnt of this session's lock screen; before it runs, what the desktop suggests.
      options.sessionLiftsLock = [platform] {
        if (auto known = platform->lock()) return known->sessionLiftsLock();
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        return desktop != nullptr && desktopLockerObeysSession(desktop);
      };
      return std::make_unique<LinuxWelcomePermissions>(std::move(options));
    };
    welcome.fullName = [] { return accountFullName(); };
    welcome.reduceMotion = desktopReducesMotion;
    welcome.quit = quitApplication;
    welcome.openSettings = [this] {
      if (windows_) windows_->showSettings();
    };
    welcome.hide = [] { SettingsMenu::hideApplication(); };
    welcome.lockShortcut = std::make_shared<DesktopLockShortcut>();
    // Beside the settings' own file.
    welcome.progressFile = defaultsFolder() / (std::string(SingleInstance::busName) + ".setup-progress.json");
    // The keyboard goes back to the window that had it before set-up opened.
    welcome.activation = makeX11Activation();
    return std::make_shared<AppWelcome>(std::move(welcome));
  }

  void attachSettings(const std::shared_ptr<UnlockModel>& model) {
    ModelSettingsSource::Services source;
    source.model = model;
    source.updates = std::make_shared<FixedAboutUpdates>(QString::fromStdString(AppIdentity::appVersionString()),
                                                         installKindOf(program(), UserFolders::home()));
    source.confirm = [](const SettingsConfirmation& question) { return confirmSettingsQuestion(question); };
    source.quit = [] { quitApplication(); };
    source.showLicenses = [this] {
      if (auto* controller = windows_->controller(); controller && controller->window())
        LicensesSheet::show(controller->window(), UnlockAcknowledgements::folder());
    };
    source.openURL = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    SettingsWindowController::Services controller;
    controller.defaults = defaults_.get();
    controller.quit = [] { quitApplication(); };
    controller.activation = makeX11Activation();
    windows_->attach(std::move(source), std::move(controller));
  }

  static fs::path program() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
  }

 private:
  std::shared_ptr<DefaultsStore> defaults_;
  std::shared_ptr<MainLoop> loop_;
  std::vector<std::string> arguments_;
  std::vector<std::string> notices_;
  std::shared_ptr<AutostartLoginItem> loginItem_ = std::make_shared<AutostartLoginItem>(
      AutostartLoginItem::defaultFolder(), AutostartLoginItem::programToStart(program()));
  AppUpdater updater_;
  std::shared_ptr<FileCaptureBackend> recorded_;
  // The engine's platform once the model is made, for the set-up's typing step.
  std::shared_ptr<std::weak_ptr<LinuxUnlockPlatform>> platform_ =
      std::make_shared<std::weak_ptr<LinuxUnlockPlatform>>();
  Subscription lockFacts_;
  std::shared_ptr<AppWelcome> welcome_;
  std::shared_ptr<SettingsWindows> windows_;
};

// SIGTERM and SIGINT (logging out, Ctrl+C) end the event loop whatever window is open, so the
// shut-down still runs.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

void quitOnSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
    quitApplication();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

int run(int argc, char** argv) {
  // No core dump or debugger peek may reach the vault key or a password in memory.
  keepSecretsOutOfCoreDumps();
  keepHeapArenasFew();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvale Unlock"));
  QApplication::setDesktopFileName(QStringLiteral("app.kelpmarrows.unlock"));
  QApplication::setQuitOnLastWindowClosed(false);
  quitOnSignals(app);
  // Ctrl+Q in a sheet or a question reaches no window's own shortcut.
  QuitKey quitKey(app, quitApplication);
  std::vector<std::string> arguments(argv, argv + argc);
  const AppCommandLine line = AppCommandLine::parse(arguments);
  if (line.help) {
    std::fputs(AppCommandLine::usage(), stdout);
    return 0;
  }
  if (line.error) {
    std::fprintf(stderr, "quorvale-unlock: %s\n%s", line.error->c_str(), AppCommandLine::usage());
    return 2;
  }
  // The kit's loop, activity monitor and shared services, from the appearance on (its source is handed in
  // with the engine's readers): it ends after the application's services and before the application object.
  KitContext kit;
  // Shown in the settings at their next opening, as well as said here.
  std::vector<std::string> notices;
  if (line.refusedCamera) {
    notices.push_back("At login, the login item asked for a recording (" + line.refusedCamera->string() +
                      ") to stand in for the camera. A recording is never taken at login: face unlock uses "
                      "the camera.");
    std::fprintf(stderr, "quorvale-unlock: %s\n", notices.back().c_str());
  }

  std::shared_ptr<DefaultsStore> defaults;
  if (auto opened = FileDefaultsStore::open(SingleInstance::busName)) {
    defaults = std::move(*opened);
  } else {
    std::fprintf(stderr, "quorvale-unlock: the settings can\u2019t be kept (%s); they last until it quits\n",
                 message(opened.error()).c_str());
    defaults = std::make_shared<InMemoryDefaultsStore>();
  }
  if (auto name = defaults->string("sharedNamespace")) {
    SharedDocuments::setNamespace(*name);
  } else if (const auto& tag = AppIdentity::testTag()) {
    SharedDocuments::setNamespace("test-" + *tag);
  } else {
    SharedDocuments::setNamespace(std::nullopt);
  }

  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "quorvale-unlock: no session bus; it runs inside a desktop session\n");
    return 1;
  }
  SingleInstance instance(bus);
  AppDelegate* delegatePointer = nullptr;
  const auto started = instance.start(
      [&delegatePointer] {
        if (delegatePointer) delegatePointer->shouldHandleReopen();
      },
      [](const std::string& warning) { std::fprintf(stderr, "quorvale-unlock: %s\n", warning.c_str()); },
      // The running copy keeps the camera it started with: a recorded one cannot be handed to it.
      !line.camera);
  if (started == SingleInstance::Start::handedOver) return 0;
  if (started == SingleInstance::Start::alreadyRunning) {
    std::fprintf(stderr,
                 "quorvale-unlock: Quorvale Unlock is already running, and --camera is taken only when it starts. "
                 "Quit it (Quit in its settings, or Ctrl+Q in its window) and start it again with --camera.\n");
    return 2;
  }
  if (started == SingleInstance::Start::ownerSilent) {
    std::fprintf(stderr, "quorvale-unlock: another copy holds %s and does not answer\n", SingleInstance::busName);
    return 1;
  }
  if (started == SingleInstance::Start::stranger) {
    notices.push_back("When Quorvale Unlock started, its name on the session bus was held by " +
                      instance.nameOwner().description() +
                      ", which could not be shown to be Quorvale Unlock: something may be trying to keep face "
                      "unlock from starting. Face unlock runs anyway; opening Quorvale Unlock again starts "
                      "another copy instead of bringing this one forward.");
  }
  followDesktopAppearance();
  forwardApplicationActivations(app);

  LinuxAppServices services(defaults, kit.sharedLoop(), arguments, line.camera, std::move(notices));
  AppDelegate delegate(services);
  delegatePointer = &delegate;
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.willTerminate(); });
  QMetaObject::invokeMethod(
      &app, [&delegate] { delegate.didFinishLaunching(); }, Qt::QueuedConnection);
  const int status = QApplication::exec();
  delegate.willTerminate();
  return status;
}

}  // namespace
}  // namespace quorvale

int main(int argc, char** argv) { return quorvale::run(argc, argv); }
