#pragma once
// The island's root view in the overlay panel: reads the model, draws the island (notch island or
// pill) with its glyph and line of text, animates between looks, and reports the pointer entering
// and leaving the island's rectangle. Main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleUnlock/overlay/IslandLook.h"

namespace quorvale {

class CoilGlyph;
class OverlayModel;

class OverlayRoot final : public QWidget {
  Q_OBJECT
 public:
  // systemReduceMotion: the desktop's setting, read at every change (none: off).
  OverlayRoot(OverlayModel* model, std::function<bool()> systemReduceMotion, QWidget* parent = nullptr,
              std::optional<double> coilElapsed = std::nullopt);

  const IslandContent& content() const { return content_; }
  bool reducesMotion() const;
  // Where the island's frame (body and shoulders) is now, in this view.
  QRectF islandFrame() const;
  NotchIslandDescription description() const;
  CoilGlyph* glyph() const { return glyph_; }
  // The motion used for size and shape changes now.
  MotionCurve islandMotion() const;
  // The whole island's opacity: a pill fades in when first shown, a notch island is always there.
  double islandOpacity() const;
  // The glyph and text's opacity now.
  double contentOpacity() const { return contentOpacity_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Where the glyph and the line under it go for the look now: stacked and centred in the
  // island's content area.
  struct ContentGeometry {
    QRectF glyph;
    QRectF line;
  };
  static constexpr double textLineHeight = 15;
  ContentGeometry contentGeometry() const;
  void modelChanged(bool animate);
  void placeGlyph();
  void pointerAt(const QPointF& position);

  QPointer<OverlayModel> model_;
  std::function<bool()> systemReduceMotion_;
  std::optional<double> coilElapsed_;
  IslandContent content_;
  bool hovering_ = false;
  bool appeared_ = false;
  CoilGlyph* glyph_ = nullptr;
  AnimatedValue width_;
  AnimatedValue height_;
  AnimatedValue flare_;
  AnimatedValue radius_;
  AnimatedValue shadow_;
  AnimatedValue contentOpacity_;
  AnimatedValue appear_;
  std::unique_ptr<TextFade> text_;
  double textOpacity_ = 0;
  bool textShrinks_ = false;
};

}  // namespace quorvale
