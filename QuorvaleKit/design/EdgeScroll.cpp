#include "QuorvaleKit/design/EdgeScroll.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {

using M = EdgeScrollMetrics;

namespace {
// The height a widget wants at a width, within its minimum and maximum (a fixed height counts).
int wantedHeight(const QWidget* w, int width) {
  const int hint = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
  return std::clamp(hint, w->minimumHeight(), std::max(w->minimumHeight(), w->maximumHeight()));
}
}  // namespace

std::vector<std::pair<double, double>> edgeScrollMaskStops(double height, double barHeight) {
  std::vector<std::pair<double, double>> stops;
  if (height <= 0) return stops;
  barHeight = std::clamp(barHeight, 0.0, height);
  const double topEnd = barHeight / height;
  const double bottomStart = std::max(topEnd, 1.0 - M::bottomMargin / height);
  // No bar, no top fade: the mask starts opaque.
  stops.emplace_back(0.0, barHeight > 0 ? M::fadeOpacity : 1.0);
  if (barHeight > 0) stops.emplace_back(topEnd, 1.0);
  if (bottomStart > topEnd || barHeight == 0) stops.emplace_back(bottomStart, 1.0);
  stops.emplace_back(1.0, M::fadeOpacity);
  return stops;
}

EdgeScrollLayout edgeScrollLayout(QSizeF size, double barHeight, double indicatorWidth) {
  const double w = size.width(), h = size.height();
  const double inner = std::max(0.0, w - 2 * M::sideSpill);
  EdgeScrollLayout l;
  l.viewport = QRectF(0, 0, w, h);
  l.contentTop = barHeight;
  l.contentBottom = M::bottomMargin;
  l.contentWidth = inner;
  l.indicator = indicatorWidth > 0 ? QRectF(M::sideSpill + inner - indicatorWidth, barHeight, indicatorWidth,
                                            std::max(0.0, h - barHeight))
                                   : QRectF();
  l.topBlur = QRectF(0, 0, w, barHeight);
  l.bottomBlur = QRectF(0, std::max(0.0, h - M::bottomMargin), w, std::min(h, M::bottomMargin));
  l.bar = QRectF(M::sideSpill, 0, inner, barHeight);
  return l;
}

QImage softEdgeMask(VerticalEdge edge) {
  QImage mask(1, 64, QImage::Format_Alpha8);
  for (int row = 0; row < 64; ++row) {
    const double fromEdge = edge == VerticalEdge::top ? row : 63 - row;
    *mask.scanLine(row) = static_cast<uchar>(std::lround(255.0 * (1.0 - fromEdge / 63.0)));
  }
  return mask;
}

namespace {
class NoBackdrop final : public SoftEdgeBlurBackend {
 public:
  bool makeBackdrop() override { return false; }
  bool makeFilter() override { return false; }
  void setFilterRadius(double) override {}
  void setFilterMask(const std::optional<QImage>&) override {}
  void setFilterNormalizeEdges(bool) override {}
  void installFilter() override {}
  bool hasFilter() const override { return false; }
  void setScale(double) override {}
  void setFrame(const QRectF&) override {}
};
}  // namespace

std::unique_ptr<SoftEdgeBlurBackend> makeDesktopSoftEdgeBlurBackend() { return std::make_unique<NoBackdrop>(); }

SoftEdgeBlurState::SoftEdgeBlurState(std::unique_ptr<SoftEdgeBlurBackend> backend) : backend_(std::move(backend)) {
  hasBackdrop_ = backend_->makeBackdrop();
}

void SoftEdgeBlurState::update(VerticalEdge edge, double radius, std::optional<double> windowScale) {
  if (edge == edge_ && radius == radius_ && hasBackdrop_ && backend_->hasFilter()) return;
  edge_ = edge;
  radius_ = radius;
  installFilter(windowScale);
}

void SoftEdgeBlurState::installFilter(std::optional<double> windowScale) {
  if (!hasBackdrop_) return;
  if (!backend_->makeFilter()) return;  // tried again on the next update
  backend_->setFilterRadius(radius_);
  backend_->setFilterMask(softEdgeMask(edge_));
  backend_->setFilterNormalizeEdges(true);
  backend_->installFilter();
  backend_->setScale(windowScale.value_or(2.0));
}

void SoftEdgeBlurState::layout(const QRectF& bounds) {
  if (hasBackdrop_) backend_->setFrame(bounds);
}

void SoftEdgeBlurState::backingChanged(std::optional<double> windowScale) {
  if (hasBackdrop_) backend_->setScale(windowScale.value_or(2.0));
}

SoftEdgeBlur::SoftEdgeBlur(VerticalEdge edge, double radius, QWidget* parent,
                           std::unique_ptr<SoftEdgeBlurBackend> backend)
    : QWidget(parent), state_(std::move(backend)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  state_.update(edge, radius, windowScale());
}

void SoftEdgeBlur::set(VerticalEdge edge, double radius) { state_.update(edge, radius, windowScale()); }

std::optional<double> SoftEdgeBlur::windowScale() const {
  const QWidget* top = window();
  if (top == nullptr || top->windowHandle() == nullptr) return std::nullopt;
  return top->windowHandle()->devicePixelRatio();
}

void SoftEdgeBlur::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  state_.layout(QRectF(rect()));
}

void SoftEdgeBlur::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A move to a screen of another pixel ratio changes only the scale, never the filter.
  if (QWindow* handle = window()->windowHandle(); handle != nullptr && handle != watchedWindow_) {
    watchedWindow_ = handle;
    connect(handle, &QWindow::screenChanged, this, [this] { state_.backingChanged(windowScale()); });
  }
}

EdgeScroll::EdgeScroll(QWidget* content, QWidget* bar, bool showIndicator, QWidget* parent)
    : QWidget(parent), content_(content), bar_(bar), showIndicator_(showIndicator) {
  area_ = new QScrollArea(this);
  area_->setFrameShape(QFrame::NoFrame);
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The indicator is our own, so that it can start below the bar.
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setWidgetResizable(false);
  area_->viewport()->setAutoFillBackground(false);
  area_->setAutoFillBackground(false);
  area_->setStyleSheet(QString());
  QPalette clear = area_->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  area_->setPalette(clear);
  area_->viewport()->setPalette(clear);

  holder_ = new QWidget();
  holder_->setAutoFillBackground(false);
  content_->setParent(holder_);
  content_->setVisible(true);
  area_->setWidget(holder_);

  fade_ = new QGraphicsOpacityEffect(area_);
  fade_->setOpacity(1.0);
  area_->setGraphicsEffect(fade_);

  topBlur_ = new SoftEdgeBlur(VerticalEdge::top, M::topBlurRadius, this);
  bottomBlur_ = new SoftEdgeBlur(VerticalEdge::bottom, M::bottomBlurRadius, this);

  indicator_ = new QScrollBar(Qt::Vertical, this);
  QScrollBar* inner = area_->verticalScrollBar();
  connect(inner, &QScrollBar::rangeChanged, indicator_, &QScrollBar::setRange);
  connect(inner, &QScrollBar::valueChanged, indicator_, &QScrollBar::setValue);
  connect(indicator_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  connect(inner, &QScrollBar::rangeChanged, this, [this](int, int max) {
    indicator_->setPageStep(area_->verticalScrollBar()->pageStep());
    indicator_->setVisible(showIndicator_ && max > 0);
  });
  indicator_->setVisible(false);
  styleIndicator();
  connect(&AppearanceMonitor::shared(), &AppearanceMonitor::changed, this, [this] { styleIndicator(); });

  bar_->setParent(this);
  // A reparented widget is hidden until shown again; the bar is part of this view.
  bar_->setVisible(true);
  bar_->installEventFilter(this);
  content_->installEventFilter(this);
  holder_->installEventFilter(this);
  bar_->raise();
  measureBar();
}

QScrollBar* EdgeScroll::verticalScrollBar() const { return area_->verticalScrollBar(); }

QSize EdgeScroll::sizeHint() const { return {320 + 2 * static_cast<int>(M::sideSpill), 400}; }

void EdgeScroll::measureBar() {
  const int barWidth = std::max(0, width() - 2 * static_cast<int>(M::sideSpill));
  const int h = bar_->isVisibleTo(this) ? wantedHeight(bar_, barWidth) : 0;
  const double measured = std::max(0, h);
  if (measured != barHeight_) barHeight_ = measured;
  relayout();
}

void EdgeScroll::styleIndicator() {
  // A thin capsule thumb on no track, in the palette's track colour of the current appearance.
  const QColor thumb = House::track().resolve(appearanceOf(this));
  const QString colour = QStringLiteral("rgba(%1, %2, %3, %4)")
                             .arg(thumb.red())
                             .arg(thumb.green())
                             .arg(thumb.blue())
                             .arg(std::min(1.0, thumb.alphaF() * 2.5), 0, 'f', 2);
  if (colour == indicatorColour_) return;
  indicatorColour_ = colour;
  indicator_->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                                           " min-height: 24px; margin: 0 1px; }"
                                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                                           " { height: 0; }"
                                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                                           " { background: transparent; }")
                                .arg(colour));
}

void EdgeScroll::relayout() {
  const int indicatorWidth = showIndicator_ ? indicator_->sizeHint().width() : 0;
  layout_ = edgeScrollLayout(QSizeF(size()), barHeight_, indicatorWidth);
  area_->setGeometry(layout_.viewport.toRect());
  const int cw = static_cast<int>(layout_.contentWidth);
  const int ch = wantedHeight(content_, cw);
  content_->setGeometry(static_cast<int>(M::sideSpill), static_cast<int>(layout_.contentTop), cw, std::max(0, ch));
  holder_->resize(width(), static_cast<int>(layout_.contentTop + std::max(0, ch) + layout_.contentBottom));
  bar_->setGeometry(layout_.bar.toRect());
  topBlur_->setGeometry(layout_.topBlur.toRect());
  bottomBlur_->setGeometry(layout_.bottomBlur.toRect());
  if (showIndicator_) indicator_->setGeometry(layout_.indicator.toRect());

  QLinearGradient mask(0, 0, 0, std::max(1, height()));
  for (const auto& [at, opacity] : edgeScrollMaskStops(height(), barHeight_)) {
    QColor ink = House::mask().light();
    ink.setAlphaF(static_cast<float>(opacity));
    mask.setColorAt(at, ink);
  }
  fade_->setOpacityMask(QBrush(mask));
  bar_->raise();
  indicator_->raise();
  // Pinned appearances (a parent set to dark) are known only once the view sits in its window.
  styleIndicator();
}

void EdgeScroll::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  measureBar();
}

bool EdgeScroll::event(QEvent* event) {
  // A bar whose size changed asks its parent (this) to lay out again.
  if (event->type() == QEvent::LayoutRequest) measureBar();
  return QWidget::event(event);
}

bool EdgeScroll::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == bar_ || watched == content_ || watched == holder_) &&
      (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    measureBar();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorvale
