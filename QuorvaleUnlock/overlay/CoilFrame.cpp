#include "QuorvaleUnlock/overlay/CoilFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvale {

namespace CoilEasing {
double clamp01(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); }
double inOut(double x) {
  const double y = clamp01(x);
  if (y < 0.5) return 4 * y * y * y;
  const double k = 2 - 2 * y;
  return 1 - k * k * k / 2;
}
double out(double x) {
  const double k = 1 - clamp01(x);
  return 1 - k * k * k;
}
double fadeOut(double x) {
  const double k = 1 - clamp01(x);
  return k * k * k;
}
}  // namespace CoilEasing

using namespace CoilEasing;

const CoilFrame CoilFrame::rest{};

CoilFrame CoilFrame::success(double u) {
  CoilFrame f;
  f.lidOpacity = fadeOut(u / 0.1);
  f.arcOpacity = 1 - fadeOut(u / 0.1);
  f.pupilScale = f.lowerScale = 1 - 0.5 * inOut(u / 0.3);
  f.pupilOpacity = f.lowerOpacity = 1 - inOut(u / 0.3);
  f.eyeOpacity = 1;
  f.arcLength = 0.38 + 0.62 * inOut(u / 0.6);
  f.arcRotation = -158.4 + 360 * inOut(u / 0.6);
  f.tick = out((u - 0.58) / 0.26);
  f.tickOpacity = 1;
  return f;
}

CoilFrame CoilFrame::failure(double u) {
  const double A = inOut(u / 0.45);
  const double B = inOut((u - 0.45) / 0.35);
  const double C = inOut((u - 0.55) / 0.25);
  const double D = inOut(u / 0.3);
  const double P = fadeOut(u / 0.1);
  const double R = out((u - 0.72) / 0.28);
  const bool returned = u >= 0.72;
  CoilFrame f;
  f.lidOpacity = returned ? R : P;
  f.pupilOpacity = f.lowerOpacity = returned ? R : 1 - D;
  f.pupilScale = f.lowerScale = 1 - 0.5 * D + 0.5 * R;
  f.eyeOpacity = returned ? 0.35 : 1;
  f.arcOpacity = (1 - C) * (1 - P);
  f.arcLength = std::max((0.38 + 0.32 * A) * (1 - B), 0.001);
  f.arcRotation = -158.4 + 150 * A * (1 - B);
  f.tick = 0;
  f.tickOpacity = 1;
  return f;
}

CoilFrame CoilFrame::pose(const IslandLook& look, double t, bool calm) {
  t = std::isnan(t) ? 0.0 : std::max(t, 0.0);
  switch (look.kind) {
    case IslandLook::Kind::closed:
    case IslandLook::Kind::leaving:
      return rest;
    case IslandLook::Kind::scanning: {
      CoilFrame f = rest;
      if (!calm) f.eyeOpacity = 0.9 + 0.1 * std::cos(2 * std::numbers::pi * t / 3.4);
      return f;
    }
    case IslandLook::Kind::success: {
      if (!calm) return success(std::min(t / 1.2, 1.0));
      const double e = inOut(t / 0.2);
      CoilFrame f = rest;
      f.eyeOpacity = 1 - e;
      f.arcOpacity = e;
      f.arcLength = 1;
      f.tick = 1;
      f.tickOpacity = e;
      return f;
    }
    case IslandLook::Kind::failure: {
      if (!calm) return failure(std::min(t / 1.4, 1.0));
      CoilFrame f = rest;
      f.eyeOpacity = 1 - 0.65 * inOut(t / 0.2);
      return f;
    }
  }
  return rest;
}

namespace CoilGeometry {
double scale(const QSizeF& area) {
  return std::min(area.width() / designBox.width(), area.height() / designBox.height());
}
QPointF place(QPointF design, const QRectF& area) {
  const double s = scale(area.size());
  return {area.left() + (design.x() - designBox.left()) * s + (area.width() - designBox.width() * s) / 2,
          area.top() + (design.y() - designBox.top()) * s + (area.height() - designBox.height() * s) / 2};
}
}  // namespace CoilGeometry

double coilAnimationDuration(const IslandLook& look, bool calm) {
  switch (look.kind) {
    case IslandLook::Kind::success:
      return calm ? 0.2 : 1.2;
    case IslandLook::Kind::failure:
      return calm ? 0.2 : 1.4;
    default:
      return 0;
  }
}

bool coilIsStill(const IslandLook& shown, bool settled, bool calm, bool frozen) {
  if (frozen) return true;
  if (!settled) return false;
  if (shown.kind == IslandLook::Kind::scanning) return calm;
  return true;
}

}  // namespace quorvale
