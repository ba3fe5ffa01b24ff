#pragma once
// The eye glyph's poses: eleven numbers per pose, closed-form functions of the time since a look
// began, and the design geometry its canvas draws them with. Pure values, any thread.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleUnlock/overlay/IslandLook.h"

namespace quorvale {

struct CoilFrame {
  double lidOpacity = 1;
  double pupilScale = 1;
  double pupilOpacity = 1;
  double lowerScale = 1;
  double lowerOpacity = 1;
  double eyeOpacity = 1;
  double arcOpacity = 0;
  double arcLength = 0.38;
  double arcRotation = -158.4;  // degrees, clockwise on screen
  double tick = 0;
  double tickOpacity = 1;

  static const CoilFrame rest;
  static CoilFrame success(double progress);
  static CoilFrame failure(double progress);
  // The pose of `look` at `t` seconds after it began; `calm` when motion must be reduced.
  static CoilFrame pose(const IslandLook& look, double t, bool calm);
  // The tick is drawn only while some of it is.
  double drawnTickOpacity() const { return tick > 0 ? tickOpacity : 0; }

  friend bool operator==(const CoilFrame&, const CoilFrame&) = default;
};

namespace CoilEasing {
double clamp01(double x);
double inOut(double x);    // cubic ease-in-out
double out(double x);      // cubic ease-out
double fadeOut(double x);  // (1 - x)^3
}  // namespace CoilEasing

namespace CoilGeometry {
inline constexpr QRectF designBox{2.9, 4.95, 24.9, 22.6};
inline constexpr QPointF ringCentre{15.35, 16.25};
inline constexpr double ringRadius = 10;
inline constexpr QPointF pupilCentre{15.35, 16.55};
inline constexpr double pupilRadius = 3.4;
inline constexpr QPointF lowerAnchor{15.35, 20.6};
inline constexpr double lidWidth = 3.2;
inline constexpr double lowerWidth = 2.6;
inline constexpr double ringWidth = 2.6;
inline constexpr double tickWidth = 2.8;
inline constexpr double lowerAlpha = 0.6;
// The glyph's colour everywhere: the registry's coil blue.
inline const QColor accent = House::coil().light();

// The design box fitted into `area` and centred.
double scale(const QSizeF& area);
QPointF place(QPointF design, const QRectF& area);
}  // namespace CoilGeometry

// How long the look animates before its glyph may stop redrawing (without the 0.1 s margin).
double coilAnimationDuration(const IslandLook& look, bool calm);
inline constexpr double coilSettleMargin = 0.1;
// Whether the glyph's timeline may pause: frozen, or settled on a look that no longer moves.
bool coilIsStill(const IslandLook& shown, bool settled, bool calm, bool frozen);

}  // namespace quorvale
