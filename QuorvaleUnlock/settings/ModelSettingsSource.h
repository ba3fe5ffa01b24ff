#pragma once
// The settings window's source over the application's model: the facts it publishes, and each
// control's change carried out through the model, the welcome window or the application.

#include <QString>
#include <functional>
#include <memory>

#include "QuorvaleUnlock/app/UnlockModel.h"
#include "QuorvaleUnlock/settings/UnlockSettingsView.h"

namespace quorvale {

// What the About page reads of updates and asks of the updater.
class AboutUpdates {
 public:
  virtual ~AboutUpdates() = default;
  virtual AboutFacts facts() = 0;
  virtual void checkForUpdates() = 0;
  virtual void setChecksAutomatically(bool on) = 0;
};

// A build that never updates itself (no feed and no signing key): the Debian builds, and builds
// installed from source.
class FixedAboutUpdates final : public AboutUpdates {
 public:
  explicit FixedAboutUpdates(QString versionText, InstallKind installedAs = InstallKind::package)
      : versionText_(std::move(versionText)), installedAs_(installedAs) {}
  AboutFacts facts() override;
  void checkForUpdates() override {}
  void setChecksAutomatically(bool) override {}

 private:
  QString versionText_;
  InstallKind installedAs_;
};

// A date in the user's locale, abbreviated, without a time (ICU).
QString abbreviatedDate(TimePoint date);

class ModelSettingsSource final : public SettingsSource {
 public:
  struct Services {
    std::shared_ptr<UnlockModel> model;
    std::shared_ptr<AboutUpdates> updates;
    // Asks first; the destructive action goes ahead only on true.
    std::function<bool(const SettingsConfirmation&)> confirm;
    std::function<void()> quit;
    std::function<void()> showLicenses;
    std::function<void(const QString&)> openURL;
  };
  explicit ModelSettingsSource(Services services);

  SettingsFacts facts() override;
  Subscription observeChanges(std::function<void()> observer) override;
  void refresh() override { services_.model->refresh(); }
  void pageAppeared(UnlockSettingsSection section) override;

  void setEnabled(bool on) override { services_.model->setEnabled(on); }
  void setSettings(const UnlockSettings& settings) override { services_.model->setSettings(settings); }
  void setLoginItem(bool on) override;
  void openWelcome(UnlockOnboardingMode mode) override;
  void quit() override {
    if (services_.quit) services_.quit();
  }
  void applyFix(UnlockStatusFix fix) override { services_.model->apply(fix); }
  void clearProblem() override { services_.model->clearProblem(); }
  void clearNotices() override { services_.model->clearNotices(); }
  void openVault() override { services_.model->openVault(); }
  void setFaceEnabled(const Uuid& id, bool enabled) override { services_.model->setFace(id, enabled); }
  void renameFace(const Uuid& id, const std::string& name) override { services_.model->renameFace(id, name); }
  void removeFace(const Uuid& id) override { services_.model->removeFace(id); }
  void lockNow() override { services_.model->vault().lock(); }
  void deleteAllData() override { services_.model->deleteAllData(); }
  void openCameraSettings() override { services_.model->apply(UnlockStatusFix::openCameraSettings); }
  void checkForUpdates() override;
  void setChecksAutomatically(bool on) override;
  void showLicenses() override {
    if (services_.showLicenses) services_.showLicenses();
  }
  void openWebsite() override;
  bool confirm(const SettingsConfirmation& question) override {
    return services_.confirm && services_.confirm(question);
  }
  void redraw() override { changed_.notify(); }

  const std::vector<CameraDevice>& cameras() const { return cameras_; }

 private:
  Services services_;
  std::vector<CameraDevice> cameras_;
  ObserverList<> changed_;
};

}  // namespace quorvale
