#pragma once
// The animated eye: CoilCanvas paints one pose; CoilGlyph follows its host's look, computes the
// pose for each redraw and redraws on the house motion ticker (at most 60 times a second), only
// while something moves and while it is visible. Main thread only.

#include <QColor>
#include <QPainterPath>
#include <QWidget>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleUnlock/overlay/CoilFrame.h"

class QPainter;

namespace quorvale {

namespace CoilCanvas {
// The shapes in a drawing area, placed from their design points.
QPainterPath lid(const QRectF& area);
QPainterPath lower(const QRectF& area, double scale = 1);
QPainterPath pupil(const QRectF& area, double scale = 1);
// The ring arc: from the rightmost point clockwise for `length` of the circle, turned by
// `rotationDegrees` clockwise.
QPainterPath arc(const QRectF& area, double length, double rotationDegrees);
// The tick drawn for `fraction` of its length.
QPainterPath tick(const QRectF& area, double fraction);
void paint(QPainter& painter, const QRectF& area, const CoilFrame& frame, const QColor& colour);
}  // namespace CoilCanvas

class CoilGlyph final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int minimumRedrawMs = MotionTicker::intervalMs;  // never above 60 redraws a second

  // Its time is the house motion ticker's, which tests and the gallery move by hand.
  CoilGlyph(const IslandLook& look, bool calm, QColor colour, std::optional<double> frozenElapsed,
            QWidget* parent = nullptr);

  void setLook(const IslandLook& look);
  void setCalm(bool calm);
  bool calm() const { return calm_; }
  const IslandLook& look() const { return look_; }
  const IslandLook& shown() const { return shown_; }
  bool settled() const { return settled_; }
  bool isStill() const;
  bool isTimelineRunning() const { return redraw_.isRunning(); }
  // The pose a redraw now would paint.
  CoilFrame currentFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double now() const;
  void restartSettle();
  void updateTimeline();

  IslandLook look_;
  bool calm_;
  QColor colour_;
  std::optional<double> frozenElapsed_;
  IslandLook shown_;
  double changedAt_;
  bool settled_ = false;
  MotionPulse redraw_;
  // Runs from 0 to 1 over the look's animation and its margin; the glyph settles when it arrives.
  AnimatedValue settle_;
};

}  // namespace quorvale
