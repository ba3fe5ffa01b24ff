#include "QuorvaleUnlock/settings/ModelSettingsSource.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace quorvale {

AboutFacts FixedAboutUpdates::facts() {
  AboutFacts facts;
  facts.versionText = versionText_;
  facts.installedAs = installedAs_;
  return facts;
}

QString abbreviatedDate(TimePoint date) {
  // Our dates count from 2001; ICU's from 1970, in milliseconds.
  constexpr double since1970 = 978307200.0;
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
  if (!format) return {};
  icu::UnicodeString text;
  format->format((date + since1970) * 1000.0, text);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

ModelSettingsSource::ModelSettingsSource(Services services) : services_(std::move(services)) {}

SettingsFacts ModelSettingsSource::facts() {
  UnlockModel& model = *services_.model;
  SettingsFacts facts;
  facts.isEnrolled = model.isEnrolled();
  facts.hasPassword = model.hasPassword();
  facts.vaultUnlocked = model.vaultUnlocked();
  facts.identities = model.identities();
  facts.settings = model.settings();
  facts.cameraPermission = model.cameraPermission();
  facts.problem = model.problem();
  facts.recordedCamera = model.platform().cameraIsRecording();
  facts.problemIsWait = model.problemIsWait();
  facts.notices = model.notices();
  facts.status = model.status();
  // Read from the system each time: the entry may be changed by hand meanwhile.
  facts.loginItemOn = model.platform().loginItem().isRegistered();
  facts.cameras = cameras_;
  facts.embedder = model.platform().embedderIdentifier();
  facts.showsAtLockScreen = model.platform().showsAtLockScreen();
  facts.formatDate = abbreviatedDate;
  if (services_.updates) facts.about = services_.updates->facts();
  return facts;
}

Subscription ModelSettingsSource::observeChanges(std::function<void()> observer) {
  auto shared = std::make_shared<std::function<void()>>(std::move(observer));
  auto fromModel = std::make_shared<Subscription>(services_.model->observeChanges([shared] { (*shared)(); }));
  auto fromHere = std::make_shared<Subscription>(changed_.add([shared] { (*shared)(); }));
  return Subscription([fromModel, fromHere] {
    fromModel->cancel();
    fromHere->cancel();
  });
}

void ModelSettingsSource::pageAppeared(UnlockSettingsSection section) {
  if (section != UnlockSettingsSection::camera) return;
  cameras_ = services_.model->platform().cameraDevices();
  services_.model->refreshCachedAccess();
  services_.model->refresh();
}

void ModelSettingsSource::setLoginItem(bool on) {
  // Once the user has chosen, the one-time registration after set-up never happens.
  services_.model->defaults().setBoolean(UnlockModel::loginItemSetUpKey, true);
  services_.model->setLoginItem(on);
  changed_.notify();
}

void ModelSettingsSource::openWelcome(UnlockOnboardingMode mode) {
  auto& windows = services_.model->platform().windows();
  windows.beginWelcome(mode);
  windows.showWelcome();
}

void ModelSettingsSource::checkForUpdates() {
  if (services_.updates) services_.updates->checkForUpdates();
}

void ModelSettingsSource::setChecksAutomatically(bool on) {
  if (!services_.updates) return;
  services_.updates->setChecksAutomatically(on);
  changed_.notify();
}

void ModelSettingsSource::openWebsite() {
  if (services_.openURL) services_.openURL(QString::fromUtf8(SettingsTexts::websiteURL));
}

}  // namespace quorvale
