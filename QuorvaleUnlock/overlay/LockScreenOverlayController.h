#pragma once
// The engine's presenter: turns each overlay phase into the state of one small panel above the
// lock screen hosting the island, asks for a new look when the pointer enters an inviting island,
// follows screen changes, and removes the panel shortly after the island's leaving look.
// Main thread only.

#include <QObject>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlock/overlay/OverlayScreens.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

class QWidget;

namespace quorvale {

class LockScreenWindow;

// What the island observes. Changes announce themselves through changed().
class OverlayModel : public QObject {
  Q_OBJECT
 public:
  explicit OverlayModel(const OverlayLayout& layout, std::function<void()> haptic = nullptr);

  const OverlayPhase& phase() const { return phase_; }
  void setPhase(const OverlayPhase& phase);
  const OverlayLayout& layout() const { return layout_; }
  void setLayout(const OverlayLayout& layout);
  bool hovering() const { return hovering_; }
  // The pointer entered or left the island: entering one that invites a new look ticks and asks.
  void setHovering(bool hovering);
  bool forceReduceMotion() const { return forceReduceMotion_; }
  void setForceReduceMotion(bool on);

  std::function<void()> onRetryHover;

  // The phases in which the island invites a new look and takes the mouse.
  static bool invitesRetry(const OverlayPhase& phase);

 signals:
  void changed();

 private:
  OverlayPhase phase_ = OverlayPhase::hidden();
  OverlayLayout layout_;
  bool hovering_ = false;
  bool forceReduceMotion_ = false;
  std::function<void()> haptic_;
};

// The platform as the controller sees it; the desktop's one is OverlayEnvironment::desktop().
struct OverlayEnvironment {
  std::shared_ptr<MainLoop> loop;
  std::function<bool()> lockScreenAvailable;
  std::function<bool()> isScreenLocked;
  std::function<bool()> reduceMotion;
  std::function<std::vector<ScreenFacts>()> screens;
  // The panel hosting `content`; the panel owns the content.
  std::function<std::unique_ptr<LockScreenWindow>(QWidget* content, const QRect& frame)> makeWindow;
  std::function<void()> haptic;
  // Calls `changed` whenever the screens change, until the returned token is dropped.
  std::function<std::shared_ptr<void>(std::function<void()> changed)> watchScreens;

  static OverlayEnvironment desktop(std::shared_ptr<MainLoop> loop);
};

class LockScreenOverlayController final : public UnlockPresenting {
 public:
  static constexpr Duration removalDelay = 0.34;
  static constexpr Duration reducedRemovalDelay = 0.16;

  explicit LockScreenOverlayController(OverlayEnvironment environment);
  static std::shared_ptr<LockScreenOverlayController> make(OverlayEnvironment environment);
  ~LockScreenOverlayController() override;
  LockScreenOverlayController(const LockScreenOverlayController&) = delete;
  LockScreenOverlayController& operator=(const LockScreenOverlayController&) = delete;

  void present(const OverlayPhase& phase) override;

  LockScreenWindow* window() const { return window_.get(); }
  OverlayModel* model() const { return model_.get(); }
  bool removalPending() const { return removal_ != nullptr; }
  bool watchingScreens() const { return screenWatch_ != nullptr; }
  void screenParametersChanged();

  // Whether the panel takes the mouse in `phase`: only while it invites a new look.
  static bool acceptsMouse(const OverlayPhase& phase) { return OverlayModel::invitesRetry(phase); }

 private:
  bool makeWindow(const OverlayPhase& phase);
  void applyDeferredPhase(const OverlayPhase& phase, std::uint64_t modelGeneration, std::uint64_t presentCount);
  void tearDown();
  void scheduleRemoval(Duration delay);
  void startScreenWatch();
  std::optional<ScreenFacts> currentScreen() const;

  OverlayEnvironment env_;
  std::unique_ptr<LockScreenWindow> window_;
  std::unique_ptr<OverlayModel> model_;
  std::uint64_t modelGeneration_ = 0;  // tells a deferred step whether its model is still the one shown
  std::uint64_t presentCount_ = 0;     // and whether a newer phase came since it was queued
  std::shared_ptr<TimerToken> removal_;
  std::shared_ptr<void> screenWatch_;
  // After what its callbacks touch: they go quiet before any of it goes.
  LifetimeGuard guard_;
};

}  // namespace quorvale
