#pragma once
// The one QApplication of a design test program, on the offscreen platform, and small helpers.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale::test {

inline QApplication& designApplication() {
  static QApplication* app = [] {
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication* a = &offscreenApplication();
    HouseFont::ensureLoaded();
    return a;
  }();
  return *app;
}

// Keeps the shared motion ticker on a hand-moved clock while it lives: the ticker's own timer stays
// off, so only the test's ticks move anything; at the end every value is finished.
struct FrozenMotionClock {
  ManualMotionClock clock;
  FrozenMotionClock() { MotionTicker::shared().setClock(&clock); }
  ~FrozenMotionClock() {
    MotionTicker::shared().finishAll();
    MotionTicker::shared().setClock(nullptr);
  }
  FrozenMotionClock(const FrozenMotionClock&) = delete;
  FrozenMotionClock& operator=(const FrozenMotionClock&) = delete;
};

// Channel distance between two colours, the largest of r, g, b (and a).
inline int colourDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                   std::abs(a.alpha() - b.alpha())});
}

// Source-over of `top` on an opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  auto mix = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

}  // namespace quorvale::test
