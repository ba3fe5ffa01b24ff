#include "QuorvaleKit/windows/HouseWelcomeResizer.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace quorvale {

namespace HouseWelcomeMotion {

TimingCurve animation(double d) {
  return {controlPoints[0], controlPoints[1], controlPoints[2], controlPoints[3], d, 0};
}

QEasingCurve timingFunction() { return animation(duration).easing(); }

double springProgress(double t, double r) {
  const double omega = 2 * M_PI / r;
  return 1 - std::exp(-omega * t) * (omega * t + 1);
}

double curveProgress(double x) {
  if (x <= 0) return 0;
  if (x > 1) return 1;
  const double x1 = controlPoints[0], y1 = controlPoints[1], x2 = controlPoints[2], y2 = controlPoints[3];
  auto bez = [](double t, double p1, double p2) {
    return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  };
  double low = 0, high = 1;
  for (int i = 0; i < 40; ++i) {
    const double t = (low + high) / 2;
    if (bez(t, x1, x2) < x)
      low = t;
    else
      high = t;
  }
  return bez((low + high) / 2, y1, y2);
}

StepTransition stepTransition(std::optional<bool> forward, bool reduceMotion) {
  if (reduceMotion) return {{0, 0, TimingCurve::easeOut(reducedDuration, 0.05)}, {0, 0, TimingCurve::easeOut(0.09)}};
  const double offset = !forward ? 0.0 : (*forward ? 8.0 : -8.0);
  TimingCurve in = animation(duration * 0.72);
  in.delay = duration * 0.28;
  return {{0, offset, in}, {0, 0, TimingCurve::easeOut(duration * 0.3)}};
}

std::pair<double, double> insertionAt(const StepTransition& transition, double t) {
  const PageMotion& m = transition.insertion;
  const double p = m.curve.progress(t);
  return {m.fromOpacity + (1 - m.fromOpacity) * p, m.fromOffsetY * (1 - p)};
}

double removalOpacityAt(const StepTransition& transition, double t) { return 1 - transition.removal.curve.progress(t); }

}  // namespace HouseWelcomeMotion

HouseWelcomeResizer::HouseWelcomeResizer(std::weak_ptr<WelcomeResizeTarget> window, std::function<void()> settled)
    : window_(std::move(window)), settled_(std::move(settled)) {}

HouseWelcomeResizer::HouseWelcomeResizer(HouseWelcomeWindow* window, std::function<void()> settled)
    : HouseWelcomeResizer(window ? window->resizeTarget() : std::weak_ptr<WelcomeResizeTarget>{}, std::move(settled)) {}

ScreenRect HouseWelcomeResizer::backingAligned(const ScreenRect& f, double dpr) {
  const double scale = dpr > 0 ? dpr : 1;
  auto nearest = [scale](double v) { return std::round(v * scale) / scale; };
  const double minX = nearest(f.minX()), maxX = nearest(f.maxX());
  const double minY = nearest(f.minY()), maxY = nearest(f.maxY());
  return {minX, minY, maxX - minX, maxY - minY};
}

void HouseWelcomeResizer::resize(const ScreenRect& frame, bool animated) {
  const std::shared_ptr<WelcomeResizeTarget> window = window_.lock();
  if (!window) return;
  const ScreenRect target = backingAligned(frame, window->devicePixelRatio());
  const ScreenRect current = window->frame();
  const bool stage = window->hasStage();
  ++move_;

  const bool animates =
      animated && (window->isVisible() || animatesHidden) && !(reducesMotion && reducesMotion()) && target != current;
  if (animates) {
    const QSizeF oldSize = window->contentRect(current).size();
    const QSizeF newSize = window->contentRect(target).size();
    if (stage)
      window->setStageHeldSize(
          {std::max(oldSize.width(), newSize.width()), std::max(oldSize.height(), newSize.height())});
    isMoving_ = true;
    const int generation = move_;
    const std::weak_ptr<WelcomeResizeTarget> weakWindow = window;
    window->setTakesFrameAsGiven(true);
    window->animateFrame(
        target, HouseWelcomeMotion::duration, HouseWelcomeMotion::timingFunction(),
        guard_.guarded([this, weakWindow, generation] {
          Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
          const auto w = weakWindow.lock();
          if (!w || move_ != generation) return;
          isMoving_ = false;
          if (w->hasStage()) w->setStageHeldSize(w->contentRect(w->frame()).size());
          if (settled_) settled_();
        }));
    window->setTakesFrameAsGiven(false);
    return;
  }

  cancel();
  if (stage) window->setStageHeldSize(window->contentRect(target).size());
  if (window->frame() != target) window->setFrame(target);
  if (settled_) settled_();
}

void HouseWelcomeResizer::cancel() {
  ++move_;
  const auto window = window_.lock();
  if (isMoving_ && window) {
    isMoving_ = false;
    window->stopAnimation();
  }
}

}  // namespace quorvale
