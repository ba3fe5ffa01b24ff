#include "QuorvaleUnlock/onboarding/views/AppWelcome.h"

#include <openssl/crypto.h>

#include "QuorvaleKit/windows/SystemSettingsGuide.h"

namespace quorvale {

// Engine.

UnlockSettings ModelWelcomeEngine::settings() const {
  auto model = model_.lock();
  return model ? model->settings() : UnlockSettings();
}

void ModelWelcomeEngine::changeSettings(const UnlockSettings& settings) {
  if (auto model = model_.lock()) model->setSettings(settings);
}

bool ModelWelcomeEngine::isEnrolled() const {
  auto model = model_.lock();
  return model && model->isEnrolled();
}

bool ModelWelcomeEngine::hasPassword() const {
  auto model = model_.lock();
  return model && model->hasPassword();
}

void ModelWelcomeEngine::refresh() {
  if (auto model = model_.lock()) model->refresh();
}

void ModelWelcomeEngine::setUpLoginItemOnce() {
  if (auto model = model_.lock()) model->setUpLoginItemOnce();
}

std::optional<std::string> ModelWelcomeEngine::chosenCameraID() {
  auto model = model_.lock();
  if (!model) return std::nullopt;
  // The cameras present now, so the choice is the one the lock screen would make at this moment.
  model->refreshCachedAccess();
  return model->readiness().scan.cameraID;
}

void ModelWelcomeEngine::saveFace(const std::string& name, const std::vector<FaceSample>& samples,
                                  std::function<void(std::expected<void, LookSaveFailure>)> done) {
  auto model = model_.lock();
  if (!model) {
    if (done) done(std::unexpected(LookSaveFailure{false, "The application is closing."}));
    return;
  }
  model->saveFace(name, samples, [done = std::move(done)](std::expected<void, UnlockActionError> saved) {
    if (!done) return;
    if (saved) {
      done({});
    } else {
      done(std::unexpected(LookSaveFailure{saved.error().cancelled, saved.error().message}));
    }
  });
}

void ModelWelcomeEngine::saveFaceAndPassword(const std::optional<std::string>& name,
                                             const std::optional<std::vector<FaceSample>>& samples,
                                             const std::shared_ptr<SecretBytes>& password,
                                             std::function<void(PasswordCheckResult)> done) {
  std::vector<std::uint8_t> bytes;
  if (password) {
    bytes.assign(password->data(), password->data() + password->size());
    *password = SecretBytes();
  }
  auto model = model_.lock();
  if (!model) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (done) done(PasswordCheckResult::unavailable("The application is closing."));
    return;
  }
  // The model takes the bytes out of the buffer and wipes them on every path.
  model->saveFaceAndPassword(name.value_or(std::string()), samples, bytes, std::move(done));
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Guide.

void KitWelcomeGuide::show(const Texts& texts) {
  const auto q = [](const std::string& text) { return QString::fromStdString(text); };
  SystemSettingsGuide::shared().show(q(texts.applicationName), q(texts.title), q(texts.detail), q(texts.grantedTitle),
                                     q(texts.grantedDetail));
}

void KitWelcomeGuide::markGranted() { SystemSettingsGuide::shared().markGranted(); }

void KitWelcomeGuide::dismiss() { SystemSettingsGuide::shared().dismiss(); }

// The application's welcome.

AppWelcome::AppWelcome(Options options) : options_(std::move(options)) {
  if (!options_.guide) options_.guide = std::make_shared<KitWelcomeGuide>();
}

AppWelcome::~AppWelcome() {
  if (capture_) capture_->stop();
  // The window's views watch the flow's model, so they go first.
  controller_.reset();
  welcome_.reset();
}

void AppWelcome::attach(const std::shared_ptr<UnlockModel>& model) {
  if (welcome_) return;
  model_ = model;
  engine_ = std::make_unique<ModelWelcomeEngine>(model);
  ModelWelcomeEngine* engine = engine_.get();
  permissions_ = options_.makePermissions([engine] { return engine->chosenCameraID(); });
  EnrolmentCapture::Services capture{*options_.loop,
                                     options_.camera,
                                     options_.cameraClaims,
                                     options_.loadRecognizer,
                                     nullptr,
                                     options_.poseCompleted,
                                     options_.recordedCamera ? EnrollmentMode::recording : EnrollmentMode::guided};
  capture_ = std::make_unique<EnrolmentCapture>(std::move(capture));

  controller_ = std::make_unique<UnlockWelcomeWindowController>([this](UnlockWelcomeWindowController& controller) {
    std::weak_ptr<UnlockModel> weak = model_;
    UnlockWelcomeRoot::Hooks hooks;
    hooks.cameraID = [this] { return engine_->chosenCameraID(); };
    hooks.cameraPermission = [this] { return permissions_->cameraPermission(); };
    hooks.passwordSuspended = [weak] {
      auto model = weak.lock();
      return model && model->settings().passwordHealth.suspended;
    };
    hooks.sizeChanged = [&controller](QSizeF size) { controller.updateContentSize(size); };
    if (auto source = options_.lockShortcut) {
      hooks.readLockKeys = [source](std::function<void(LockKeys)> done) { source->readLockKeys(std::move(done)); };
    }
    const bool calm = options_.reduceMotion && options_.reduceMotion();
    auto* root = new UnlockWelcomeRoot(*welcome_, capture_.get(), std::move(hooks), calm);
    root_ = root;
    return root;
  });
  controller_->onCloseBox = [this] { welcome_->closeWithoutSaving(); };
  controller_->onQuit = options_.quit;
  controller_->onSettings = options_.openSettings;
  controller_->onHide = options_.hide;
  controller_->activation = options_.activation;

  if (options_.progressFile) progress_ = std::make_unique<SetUpProgressFile>(*options_.progressFile);
  welcome_ = std::make_unique<UnlockWelcome>(UnlockWelcome::Services{*options_.loop, *engine_, *controller_,
                                                                     *options_.guide, *permissions_, *capture_,
                                                                     options_.fullName, progress_.get()});
}

bool AppWelcome::welcomeShowing() const { return welcome_ && welcome_->isShowing(); }

void AppWelcome::beginWelcome(UnlockOnboardingMode mode) {
  if (welcome_) welcome_->begin(mode);
}

void AppWelcome::showWelcome() {
  if (controller_) controller_->show();
}

}  // namespace quorvale
