#pragma once
// Moves a welcome window to a new frame, animated on the welcome curve when allowed, keeping the
// stage's content from squeezing; the newest move or a cancel supersedes a running one.
// Plus the welcome timing and the step-page transition as values.

#include <QEasingCurve>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/windows/HouseWelcome.h"

namespace quorvale {

namespace HouseWelcomeMotion {
inline constexpr double response = 0.3;
inline constexpr double duration = 0.3557112978103861;
inline constexpr double controlPoints[4] = {0.264, 0.307, 0.15, 1.0};
inline constexpr double reducedDuration = 0.15;

// The welcome curve over `duration`.
TimingCurve animation(double duration);
QEasingCurve timingFunction();
// A critically damped spring of response r at time t.
double springProgress(double t, double response);
// The curve's y at a time fraction x (clamped to 0...1), by 40 rounds of bisection.
double curveProgress(double x);

// How a step page enters and leaves: opacity always, a vertical offset (Qt's y grows downward,
// so a forward page rises from +8) for insertion only.
struct PageMotion {
  double fromOpacity = 0;
  double fromOffsetY = 0;
  TimingCurve curve;
  bool operator==(const PageMotion&) const = default;
};
struct StepTransition {
  PageMotion insertion;
  PageMotion removal;
  bool operator==(const StepTransition&) const = default;
};
// `forward`: true forward, false back, none no movement.
StepTransition stepTransition(std::optional<bool> forward, bool reduceMotion);
// Where a page is at `t` seconds into its insertion: {opacity, y offset}.
std::pair<double, double> insertionAt(const StepTransition& transition, double t);
double removalOpacityAt(const StepTransition& transition, double t);
}  // namespace HouseWelcomeMotion

class HouseWelcomeResizer {
 public:
  HouseWelcomeResizer(std::weak_ptr<WelcomeResizeTarget> window, std::function<void()> settled);
  explicit HouseWelcomeResizer(HouseWelcomeWindow* window, std::function<void()> settled);

  void resize(const ScreenRect& frame, bool animated);
  void cancel();

  int move() const { return move_; }
  bool isMoving() const { return isMoving_; }
  std::function<bool()> reducesMotion = desktopReducesMotion;
  bool animatesHidden = false;

  // Each edge to the nearest device pixel.
  static ScreenRect backingAligned(const ScreenRect& frame, double devicePixelRatio);

 private:
  std::weak_ptr<WelcomeResizeTarget> window_;
  std::function<void()> settled_;
  int move_ = 0;
  bool isMoving_ = false;
  // A resizer gone before its move ends reports nothing.
  LifetimeGuard guard_;
};

}  // namespace quorvale
