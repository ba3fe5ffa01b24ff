// The settings window in the states a user meets: each page over model facts made here, the
// sidebar filtered and empty, and the open-source notices sheet.

#include <QVBoxLayout>

#include "QuorvaleUnlock/app/PasswordSheet.h"
#include "QuorvaleUnlock/gallery/Gallery.h"
#include "QuorvaleUnlock/settings/ModelSettingsSource.h"
#include "QuorvaleUnlock/settings/SettingsWindowController.h"
#include "QuorvaleUnlock/settings/UnlockAcknowledgements.h"

namespace quorvale::gallery {
namespace {

const QSize windowSize(820, 700);

// Facts that never change; every control does nothing.
class StillSource final : public SettingsSource {
 public:
  explicit StillSource(SettingsFacts facts) : facts_(std::move(facts)) {}
  SettingsFacts facts() override { return facts_; }
  Subscription observeChanges(std::function<void()>) override { return {}; }
  void refresh() override {}
  void pageAppeared(UnlockSettingsSection) override {}
  void setEnabled(bool) override {}
  void setSettings(const UnlockSettings&) override {}
  void setLoginItem(bool) override {}
  void openWelcome(UnlockOnboardingMode) override {}
  void quit() override {}
  void applyFix(UnlockStatusFix) override {}
  void clearProblem() override {}
  void clearNotices() override {}
  void openVault() override {}
  void setFaceEnabled(const Uuid&, bool) override {}
  void renameFace(const Uuid&, const std::string&) override {}
  void removeFace(const Uuid&) override {}
  void lockNow() override {}
  void deleteAllData() override {}
  void openCameraSettings() override {}
  void checkForUpdates() override {}
  void setChecksAutomatically(bool) override {}
  void showLicenses() override {}
  void openWebsite() override {}
  bool confirm(const SettingsConfirmation&) override { return false; }
  void redraw() override {}

 private:
  SettingsFacts facts_;
};

// Owns the router and the facts the window shows.
class Holder : public QWidget {
 public:
  Holder(SettingsFacts facts, UnlockSettingsSection section, const QString& search) : source_(std::move(facts)) {
    router_.setSection(section);
    router_.setSearch(search);
    window_ = new UnlockSettingsWindow();
    window_->setParent(this);  // drawn inside the picture, not as a window of its own
    view_ = new UnlockSettingsView(router_, source_);
    window_->setContentWidget(view_);
    window_->setGeometry(margin, margin, windowSize.width(), windowSize.height());
  }
  UnlockSettingsView* view() const { return view_; }

 private:
  UnlockSettingsRouter router_;
  StillSource source_;
  UnlockSettingsWindow* window_;
  UnlockSettingsView* view_;
};

FaceIdentity face(const char* name, std::size_t samples, TimePoint created, bool enabled, const char* model) {
  FaceIdentity f;
  f.id = Uuid::random();
  f.name = name;
  f.samples.resize(samples);
  f.createdAt = created;
  f.isEnabled = enabled;
  f.modelIdentifier = model;
  return f;
}

SettingsFacts readyFacts() {
  SettingsFacts facts;
  facts.isEnrolled = true;
  facts.hasPassword = true;
  facts.vaultUnlocked = true;
  facts.settings.isEnabled = true;
  facts.settings.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  facts.cameraPermission = CameraPermission::granted;
  facts.embedder = "faceres";
  facts.identities = {face("Robin", 9, 786000000, true, "faceres"),
                      face("Robin with glasses", 9, 788500000, false, "faceres"),
                      face("Sam", 5, 760000000, true, "resnet-descriptor")};
  facts.loginItemOn = true;
  facts.cameras = {{"usb-Integrated_Camera", "Integrated Camera: Integrated C"},
                   {"usb-Logitech_C920", "HD Pro Webcam C920"}};
  facts.settings.externalDisplayCameraID = "usb-Logitech_C920";
  UnlockStatusFacts status;
  status.faceSaved = status.passwordSaved = status.isEnabled = status.accessibilityAllowed = status.touchIDDone = true;
  status.camera = CameraPermission::granted;
  facts.status = UnlockStatus(status);
  facts.about.versionText = QStringLiteral("1.4 (112)");
  facts.formatDate = abbreviatedDate;
  return facts;
}

SettingsFacts freshFacts() {
  SettingsFacts facts;
  facts.about.versionText = QStringLiteral("1.4 (112)");
  return facts;
}

GalleryEntry page(const QString& name, std::function<SettingsFacts()> facts, UnlockSettingsSection section,
                  const QString& search = {}, std::function<void(UnlockSettingsView*)> then = {}) {
  return {name, windowSize + QSize(2 * margin, 2 * margin), [facts, section, search, then] {
            auto* holder = new Holder(facts(), section, search);
            if (then) then(holder->view());
            return static_cast<QWidget*>(holder);
          }};
}

QWidget* ownerSheet(const QString& problem) {
  auto* holder = new QWidget();
  auto* sheet = new PasswordSheet();
  sheet->setWindowFlags(Qt::Widget);
  sheet->setParent(holder);
  sheet->setTexts(PasswordSheet::reasonSentence("open your saved face and login password"),
                  QStringLiteral("Password: "));
  sheet->setProblem(problem);
  sheet->move(margin, margin);
  sheet->adjustSize();
  return holder;
}

}  // namespace

std::vector<GalleryEntry> settingsGalleryEntries() {
  using S = UnlockSettingsSection;
  return {
      page(QStringLiteral("settings-general"), readyFacts, S::general),
      page(QStringLiteral("settings-general-not-set-up"), freshFacts, S::general),
      page(
          QStringLiteral("settings-general-problem"),
          [] {
            auto f = readyFacts();
            f.problem = "The autostart entry can\u2019t be written: the folder is read-only.";
            f.settings.isEnabled = false;
            UnlockStatusFacts s;
            s.faceSaved = s.passwordSaved = true;
            f.status = UnlockStatus(s);
            return f;
          },
          S::general),
      page(
          QStringLiteral("settings-general-wait"),
          [] {
            auto f = readyFacts();
            f.problem = "Too many wrong passwords. Try again in 27 seconds.";
            f.problemIsWait = true;
            return f;
          },
          S::general),
      page(
          QStringLiteral("settings-general-notices"),
          [] {
            auto f = readyFacts();
            f.notices = {
                "The login item (/home/ada/.config/autostart/app.kelpmarrows.unlock.desktop) had been "
                "changed by another program; it was written back as Quorvale Unlock writes it."};
            return f;
          },
          S::general),
      page(
          QStringLiteral("settings-general-capture-again"),
          [] {
            auto f = readyFacts();
            f.embedder = "resnet-descriptor";
            f.identities = {face("Robin", 9, 786000000, true, "faceres")};
            UnlockStatusFacts s;
            s.faceSaved = s.passwordSaved = s.isEnabled = s.facesNeedCapture = true;
            f.status = UnlockStatus(s);
            return f;
          },
          S::general),
      page(QStringLiteral("settings-faces"), readyFacts, S::faces),
      page(
          QStringLiteral("settings-faces-locked"),
          [] {
            auto f = readyFacts();
            f.vaultUnlocked = false;
            f.identities.clear();
            return f;
          },
          S::faces),
      page(QStringLiteral("settings-faces-none"), freshFacts, S::faces),
      page(QStringLiteral("settings-recognition"), readyFacts, S::recognition),
      page(QStringLiteral("settings-camera"), readyFacts, S::camera),
      page(
          QStringLiteral("settings-camera-recording"),
          [] {
            auto f = readyFacts();
            f.recordedCamera = true;
            return f;
          },
          S::camera),
      page(
          QStringLiteral("settings-camera-denied"),
          [] {
            auto f = readyFacts();
            f.cameraPermission = CameraPermission::denied;
            f.cameras.clear();
            return f;
          },
          S::camera),
      page(
          QStringLiteral("settings-general-no-camera"),
          [] {
            auto f = readyFacts();
            f.showsAtLockScreen = false;
            f.cameraPermission = CameraPermission::noCamera;
            f.cameras.clear();
            UnlockStatusFacts s;
            s.faceSaved = s.passwordSaved = s.isEnabled = s.accessibilityAllowed = s.touchIDDone = true;
            s.camera = CameraPermission::noCamera;
            f.status = UnlockStatus(s);
            return f;
          },
          S::general),
      page(QStringLiteral("settings-security"), readyFacts, S::security),
      page(
          QStringLiteral("settings-security-suspended"),
          [] {
            auto f = readyFacts();
            f.vaultUnlocked = false;
            f.settings.passwordHealth.suspended = true;
            return f;
          },
          S::security),
      page(QStringLiteral("settings-about"), readyFacts, S::about),
      // A copy installed from source in the home folder: no apt to update it.
      page(
          QStringLiteral("settings-about-home-install"),
          [] {
            auto f = readyFacts();
            f.about.installedAs = InstallKind::homeFolder;
            return f;
          },
          S::about),
      page(QStringLiteral("settings-developer"), readyFacts, S::developer),
      page(QStringLiteral("settings-sidebar-search"), readyFacts, S::security, QStringLiteral("pass")),
      page(QStringLiteral("settings-sidebar-no-match"), readyFacts, S::general, QStringLiteral("  zebra ")),
      // The owner check's sheet: first asked, and after the system turned a password down.
      {QStringLiteral("owner-check-sheet"), QSize(PasswordSheet::width + 2 * margin, 340),
       [] { return ownerSheet({}); }},
      {QStringLiteral("owner-check-sheet-wrong"), QSize(PasswordSheet::width + 2 * margin, 360),
       [] { return ownerSheet(QString::fromUtf8(OwnerPromptTexts::wrongPassword)); }},
      {QStringLiteral("settings-licenses"), QSize(700, 500),
       [] {
         auto* sheet = new LicensesSheet(UnlockAcknowledgements::load(UnlockAcknowledgements::folder()));
         sheet->setWindowFlags(Qt::Widget);
         return static_cast<QWidget*>(sheet);
       }},
      {QStringLiteral("settings-licenses-empty"), QSize(700, 500),
       [] {
         auto* sheet = new LicensesSheet({});
         sheet->setWindowFlags(Qt::Widget);
         return static_cast<QWidget*>(sheet);
       }},
  };
}

}  // namespace quorvale::gallery
