#include "QuorvaleUnlock/overlay/LockScreenOverlayController.h"

#include <QGuiApplication>
#include <QScreen>

#include "QuorvaleKit/design/QuorvaleHaptics.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/widgets/LockScreenWindow.h"
#include "QuorvaleUnlock/overlay/OverlayRoot.h"

namespace quorvale {

OverlayModel::OverlayModel(const OverlayLayout& layout, std::function<void()> haptic)
    : layout_(layout), haptic_(std::move(haptic)) {}

bool OverlayModel::invitesRetry(const OverlayPhase& phase) {
  return phase.kind == OverlayPhase::Kind::closed || phase.kind == OverlayPhase::Kind::failure;
}

void OverlayModel::setPhase(const OverlayPhase& phase) {
  if (phase == phase_) return;
  phase_ = phase;
  emit changed();
}

void OverlayModel::setLayout(const OverlayLayout& layout) {
  if (layout == layout_) return;
  layout_ = layout;
  emit changed();
}

void OverlayModel::setForceReduceMotion(bool on) {
  if (on == forceReduceMotion_) return;
  forceReduceMotion_ = on;
  emit changed();
}

void OverlayModel::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  emit changed();
  if (!hovering || !invitesRetry(phase_)) return;
  if (haptic_) haptic_();
  if (onRetryHover) onRetryHover();
}

OverlayEnvironment OverlayEnvironment::desktop(std::shared_ptr<MainLoop> loop) {
  OverlayEnvironment env;
  env.loop = std::move(loop);
  env.lockScreenAvailable = [] { return LockScreenWindow::isAvailable(); };
  env.isScreenLocked = [] { return QuorvaleActivity::isScreenLocked(); };
  env.reduceMotion = [] { return desktopReducesMotion(); };
  env.screens = [] { return desktopScreens(); };
  env.makeWindow = [](QWidget* content, const QRect& frame) {
    return std::make_unique<LockScreenWindow>(content, frame);
  };
  env.haptic = [] { QuorvaleHaptics::shared().perform(QuorvaleHaptics::alignment); };
  env.watchScreens = [](std::function<void()> changed) -> std::shared_ptr<void> {
    // One receiver object carries every connection, so dropping it ends them all.
    auto receiver = std::make_shared<QObject>();
    auto hook = [r = receiver.get(), changed](QScreen* screen) {
      QObject::connect(screen, &QScreen::geometryChanged, r, [changed] { changed(); });
      QObject::connect(screen, &QScreen::availableGeometryChanged, r, [changed] { changed(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) hook(screen);
    auto* app = qGuiApp;
    if (app != nullptr) {
      QObject::connect(app, &QGuiApplication::screenAdded, receiver.get(), [hook, changed](QScreen* s) {
        hook(s);
        changed();
      });
      QObject::connect(app, &QGuiApplication::screenRemoved, receiver.get(), [changed] { changed(); });
      QObject::connect(app, &QGuiApplication::primaryScreenChanged, receiver.get(), [changed] { changed(); });
    }
    return receiver;
  };
  return env;
}

std::shared_ptr<LockScreenOverlayController> LockScreenOverlayController::make(OverlayEnvironment environment) {
  return std::make_shared<LockScreenOverlayController>(std::move(environment));
}

LockScreenOverlayController::LockScreenOverlayController(OverlayEnvironment environment)
    : env_(std::move(environment)) {}

LockScreenOverlayController::~LockScreenOverlayController() { tearDown(); }

void LockScreenOverlayController::present(const OverlayPhase& phase) {
  using K = OverlayPhase::Kind;
  ++presentCount_;
  if (phase.kind == K::leaving) {
    if (!window_ || !model_) {
      tearDown();
      return;
    }
    model_->setPhase(phase);
    window_->setAcceptsMouse(false);
    // The desktop's own setting, not the island's forced flag, times the removal.
    scheduleRemoval(env_.reduceMotion && env_.reduceMotion() ? reducedRemovalDelay : removalDelay);
    return;
  }
  if (phase.kind == K::hidden) {
    tearDown();
    return;
  }
  if (removal_) {
    removal_->cancel();
    removal_.reset();
  }
  if (!env_.lockScreenAvailable() || !env_.isScreenLocked()) {
    tearDown();
    return;
  }
  if (window_ && model_) {
    model_->setPhase(phase);
  } else if (!makeWindow(phase)) {
    return;
  }
  if (!window_) return;
  window_->setAcceptsMouse(model_ ? acceptsMouse(model_->phase()) : false);
}

std::optional<ScreenFacts> LockScreenOverlayController::currentScreen() const {
  const std::vector<ScreenFacts> screens = env_.screens();
  const auto index = notchScreen(screens);
  if (!index) return std::nullopt;
  return screens[*index];
}

bool LockScreenOverlayController::makeWindow(const OverlayPhase& phase) {
  const auto screen = currentScreen();
  if (!screen) return false;
  const OverlayLayout layout = islandLayout(*screen);
  auto model = std::make_unique<OverlayModel>(layout, env_.haptic);
  model->setPhase(OverlayPhase::closed());
  model->onRetryHover = guard_.guarded([this] {
    if (onActivate) onActivate();
  });
  auto* root = new OverlayRoot(model.get(), env_.reduceMotion);
  const QRect frame = overlayPanelFrame(layout, screen->geometry);
  auto window = env_.makeWindow(root, frame);
  if (!window) {
    delete root;
    return false;
  }
  if (!window->show(frame)) {
    window->hide();
    return false;
  }
  window_ = std::move(window);
  model_ = std::move(model);
  const std::uint64_t generation = ++modelGeneration_;
  startScreenWatch();
  // The island shows closed first and then animates into the phase asked for.
  env_.loop->post(guard_.guarded(
      [this, phase, generation, count = presentCount_] { applyDeferredPhase(phase, generation, count); }));
  return true;
}

void LockScreenOverlayController::applyDeferredPhase(const OverlayPhase& phase, std::uint64_t generation,
                                                     std::uint64_t presentCount) {
  if (!model_ || generation != modelGeneration_ || phase.kind == OverlayPhase::Kind::closed) return;
  // A phase presented since then already set the island; this older one must not undo it.
  if (presentCount != presentCount_) return;
  model_->setPhase(phase);
  if (window_) window_->setAcceptsMouse(acceptsMouse(model_->phase()));
}

void LockScreenOverlayController::tearDown() {
  if (removal_) {
    removal_->cancel();
    removal_.reset();
  }
  if (window_) {
    window_->hide();
    window_.reset();
  }
  model_.reset();
  screenWatch_.reset();
}

void LockScreenOverlayController::scheduleRemoval(Duration delay) {
  if (removal_) removal_->cancel();
  removal_ = env_.loop->schedule(env_.loop->now() + delay, 0, guard_.guarded([this] { tearDown(); }));
}

void LockScreenOverlayController::startScreenWatch() {
  if (screenWatch_ || !env_.watchScreens) return;
  screenWatch_ = env_.watchScreens(guard_.guarded([this] { screenParametersChanged(); }));
}

void LockScreenOverlayController::screenParametersChanged() {
  if (!window_ || !model_) return;
  const auto screen = currentScreen();
  if (!screen) return;
  const OverlayLayout layout = islandLayout(*screen);
  model_->setLayout(layout);
  // Moves nothing while the screen is unlocked; the model already carries the new layout.
  (void)window_->show(overlayPanelFrame(layout, screen->geometry));
}

}  // namespace quorvale
