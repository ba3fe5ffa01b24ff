#pragma once
// A vertical scroll area under a pinned bar: content scrolls beneath the bar, fades towards the
// top and bottom edges, and may spill sideways. The soft edge blur sits behind a backend that draws
// nothing on this desktop (no backdrop filter for a client window).

#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QScrollArea;
class QScrollBar;
class QGraphicsOpacityEffect;
class QWindow;

namespace quorvale {

enum class VerticalEdge { top, bottom };

struct EdgeScrollMetrics {
  static constexpr double bottomMargin = 16;  // the content's bottom margin and the bottom fade
  static constexpr double fadeOpacity = 0.3;  // what is left at the very edge
  static constexpr double sideSpill = 24;     // how far content may draw beyond each side
  static constexpr double topBlurRadius = 10;
  static constexpr double bottomBlurRadius = 6;
};

// The fade mask as gradient stops (position 0..1 down the height, opacity).
std::vector<std::pair<double, double>> edgeScrollMaskStops(double height, double barHeight);

// The widget is placed `sideSpill` wider than the page on each side (a child cannot draw outside
// its parent): the content is laid out in the middle and shadows may spill into the sides.
struct EdgeScrollLayout {
  QRectF viewport;       // where content is drawn and masked: the whole widget
  double contentTop;     // the content's top margin (the bar's height)
  double contentBottom;  // the content's bottom margin
  double contentWidth;   // the width the content is laid out to
  QRectF indicator;      // the scroll indicator's track
  QRectF topBlur, bottomBlur;
  QRectF bar;
  bool operator==(const EdgeScrollLayout&) const = default;
};
// For a widget of `size`, a bar `barHeight` high and an indicator `indicatorWidth` wide (0 when hidden).
EdgeScrollLayout edgeScrollLayout(QSizeF size, double barHeight, double indicatorWidth);

// The soft edge blur's mask: 1 x 64 alpha, opaque at `edge`, clear at the other end.
QImage softEdgeMask(VerticalEdge edge);

// What the blur needs of a backdrop-filter facility.
class SoftEdgeBlurBackend {
 public:
  virtual ~SoftEdgeBlurBackend() = default;
  virtual bool makeBackdrop() = 0;  // false: no backdrop facility, the view draws nothing
  virtual bool makeFilter() = 0;    // the variable-blur filter; false when unavailable
  virtual void setFilterRadius(double radius) = 0;
  virtual void setFilterMask(const std::optional<QImage>& mask) = 0;
  virtual void setFilterNormalizeEdges(bool normalize) = 0;
  virtual void installFilter() = 0;  // replaces any earlier filter
  virtual bool hasFilter() const = 0;
  virtual void setScale(double scale) = 0;
  virtual void setFrame(const QRectF& frame) = 0;
};

// The backdrop of this desktop: there is none.
std::unique_ptr<SoftEdgeBlurBackend> makeDesktopSoftEdgeBlurBackend();

// The blur's rules over a backend: filter rebuilt only when the edge or radius changes (or while
// none could be installed), scale from the window (2 before it has one).
class SoftEdgeBlurState {
 public:
  explicit SoftEdgeBlurState(std::unique_ptr<SoftEdgeBlurBackend> backend);
  void update(VerticalEdge edge, double radius, std::optional<double> windowScale);
  void layout(const QRectF& bounds);
  void backingChanged(std::optional<double> windowScale);
  bool hasBackdrop() const { return hasBackdrop_; }
  VerticalEdge edge() const { return edge_; }
  double radius() const { return radius_; }
  SoftEdgeBlurBackend& backend() { return *backend_; }

 private:
  void installFilter(std::optional<double> windowScale);

  std::unique_ptr<SoftEdgeBlurBackend> backend_;
  bool hasBackdrop_ = false;
  VerticalEdge edge_ = VerticalEdge::top;
  double radius_ = 0;
};

class SoftEdgeBlur : public QWidget {
  Q_OBJECT
 public:
  SoftEdgeBlur(VerticalEdge edge, double radius, QWidget* parent = nullptr,
               std::unique_ptr<SoftEdgeBlurBackend> backend = makeDesktopSoftEdgeBlurBackend());
  void set(VerticalEdge edge, double radius);
  const SoftEdgeBlurState& state() const { return state_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<double> windowScale() const;
  SoftEdgeBlurState state_;
  QWindow* watchedWindow_ = nullptr;
};

class EdgeScroll : public QWidget {
  Q_OBJECT
 public:
  // Takes both widgets. `showIndicator` false never shows the scroll indicator.
  EdgeScroll(QWidget* content, QWidget* bar, bool showIndicator, QWidget* parent = nullptr);
  double barHeight() const { return barHeight_; }
  QScrollBar* verticalScrollBar() const;
  QWidget* content() const { return content_; }
  QWidget* bar() const { return bar_; }
  const EdgeScrollLayout& currentLayout() const { return layout_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void measureBar();
  void styleIndicator();

  QWidget* content_;
  QWidget* bar_;
  QWidget* holder_;  // content plus its top and bottom margins
  QScrollArea* area_;
  QScrollBar* indicator_;
  SoftEdgeBlur* topBlur_;
  SoftEdgeBlur* bottomBlur_;
  QGraphicsOpacityEffect* fade_;
  bool showIndicator_;
  double barHeight_ = 0;
  EdgeScrollLayout layout_{};
  QString indicatorColour_;
};

}  // namespace quorvale
