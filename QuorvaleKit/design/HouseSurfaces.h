#pragma once
// The materials panels, rows and controls are drawn on: glass, frost, module, top-edge highlight.
// Each is a list of layers (tested as values) and a paint function that draws that list.

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <vector>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseShape.h"

class QPainter;

namespace quorvale {

struct SurfaceLayer {
  enum class Kind { dropShadow, frost, tint, body, highlight, rim, outerEdge, plate, border };
  Kind kind;
  QColor colour{};         // resolved for the appearance (the highlight's top colour)
  QRectF rect{};           // where the shape of this layer is laid out
  double blurRadius = 0;   // dropShadow and plate: the shadow's blur
  QPointF shadowOffset{};  // plate: the shadow's offset
  QColor shadowColour{};   // plate: clear when not lifted
  double lineWidth = 0;    // strokes: 0.5 or 1; fills: 0
  bool operator==(const SurfaceLayer&) const = default;
};

// Where the glass has no blur behind it: a translucent fill standing in for the popover material.
namespace HouseFrost {
QColor fill(Appearance appearance);
void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, Appearance appearance);
}  // namespace HouseFrost

namespace HouseGlass {
// From bottom to top: shadow (when asked), frost, tint, body, highlight, rim, outer edge.
std::vector<SurfaceLayer> layers(const QRectF& rect, bool shadow, Appearance appearance);
void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, bool shadow, Appearance appearance);
// How far the glass draws outside its rectangle: {left, top, right, bottom}.
QMarginsF overhang(bool shadow);
}  // namespace HouseGlass

namespace HouseModule {
QColor plateColour(bool hovering, bool pressed, Appearance appearance);
// Plate (with its shadow), highlight, border.
std::vector<SurfaceLayer> layers(const QRectF& rect, bool hovering, bool pressed, bool lifted, Appearance appearance);
void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, bool hovering, bool pressed, bool lifted,
           Appearance appearance);
// The module behind a view: a continuous rounded rectangle, never pressed.
void paintBehind(QPainter& painter, const QRectF& rect, double cornerRadius, bool hovering, bool lifted,
                 Appearance appearance);
}  // namespace HouseModule

namespace TopEdgeHighlight {
// The gradient fades from `colour` at the top to nothing at 22 % of the height.
inline constexpr double fadeEnd = 0.22;
void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, const QColor& colour);
}  // namespace TopEdgeHighlight

// A widget that shows one surface filling its rectangle less `margins` (room for shadows);
// mouse events pass through it. Used by the gallery and as a plain background.
class SurfaceView : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { glass, frost, module, highlight };
  explicit SurfaceView(Kind kind, HouseShape shape, QWidget* parent = nullptr);
  void setShadow(bool shadow);
  void setModuleState(bool hovering, bool pressed, bool lifted);
  void setSurfaceMargins(const QMarginsF& margins);
  QRectF surfaceRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  HouseShape shape_;
  bool shadow_ = true;
  bool hovering_ = false, pressed_ = false, lifted_ = true;
  QMarginsF margins_;
};

}  // namespace quorvale
