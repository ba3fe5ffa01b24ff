#include "QuorvaleUnlock/overlay/OverlayRoot.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleUnlock/overlay/CoilGlyph.h"
#include "QuorvaleUnlock/overlay/LockScreenOverlayController.h"

namespace quorvale {

namespace {
MotionCurve reducedCurve() { return TimingCurve::easeInOut(NotchIsland::reducedMotionDuration); }

// The island's soft black shadow, from the design system's shadow cache: the island's outline
// stays the same for as long as it rests, so it is blurred once, not at every repaint.
void drawIslandShadow(QPainter& painter, const QPainterPath& outline, double opacity) {
  if (opacity <= 0.001) return;
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
  drawShadow(painter, outline.translated(0, NotchIsland::shadowOffsetY), NotchIsland::shadowRadius,
             House::islandShadow().light());
  painter.restore();
}
}  // namespace

OverlayRoot::OverlayRoot(OverlayModel* model, std::function<bool()> systemReduceMotion, QWidget* parent,
                         std::optional<double> coilElapsed)
    : QWidget(parent),
      model_(model),
      systemReduceMotion_(std::move(systemReduceMotion)),
      coilElapsed_(coilElapsed),
      width_(0, this),
      height_(0, this),
      flare_(0, this),
      radius_(0, this),
      shadow_(0, this),
      contentOpacity_(0, this),
      appear_(0, this),
      text_(std::make_unique<TextFade>(QString(), this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  content_ = OverlayRootRules::content(model_ ? model_->phase() : OverlayPhase::hidden());
  glyph_ = new CoilGlyph(content_.look, reducesMotion(), CoilGeometry::accent, coilElapsed_, this);
  if (model_) connect(model_, &OverlayModel::changed, this, [this] { modelChanged(true); });
  modelChanged(false);
}

bool OverlayRoot::reducesMotion() const {
  const bool forced = model_ && model_->forceReduceMotion();
  return forced || (systemReduceMotion_ && systemReduceMotion_());
}

MotionCurve OverlayRoot::islandMotion() const {
  return reducesMotion() ? reducedCurve() : MotionCurve(QuorvaleMotion::slow());
}

NotchIslandDescription OverlayRoot::description() const {
  const OverlayLayout layout = model_ ? model_->layout() : OverlayLayout(0, 0, std::nullopt, std::nullopt, 0);
  return NotchIsland::describe(content_.look, content_.hint, layout, hovering_);
}

void OverlayRoot::modelChanged(bool animate) {
  const IslandContent previous = content_;
  content_ = OverlayRootRules::content(model_ ? model_->phase() : OverlayPhase::hidden());
  hovering_ = model_ && model_->hovering();
  const NotchIslandDescription d = description();
  const bool reduced = reducesMotion();
  const MotionCurve curve = islandMotion();
  auto move = [&](AnimatedValue& v, double target) {
    if (animate) {
      if (v.target() != target) v.animateTo(target, curve);
    } else {
      v.jumpTo(target);
    }
  };
  move(width_, d.islandSize.width());
  move(height_, d.islandSize.height());
  move(flare_, d.shape.flare);
  move(radius_, d.shape.bottomRadius);
  move(shadow_, d.shadowOpacity);
  const double contentTarget = d.showsContent ? 1.0 : 0.0;
  if (!animate) {
    contentOpacity_.jumpTo(contentTarget);
  } else if (contentOpacity_.target() != contentTarget) {
    if (reduced) {
      contentOpacity_.animateTo(contentTarget, reducedCurve());
    } else {
      // The content follows the island after a short beat.
      contentOpacity_.animateTo(contentTarget, QuorvaleMotion::standard(), NotchIsland::contentDelay);
    }
  }
  const QString text = d.text ? QString::fromStdString(*d.text) : QString();
  if (!animate || reduced)
    text_ = std::make_unique<TextFade>(text, this);
  else
    text_->set(text, QuorvaleMotion::standard());
  textOpacity_ = d.textOpacity;
  textShrinks_ = d.textMayShrink;
  glyph_->setCalm(reduced);
  if (previous.look != content_.look || !animate) glyph_->setLook(content_.look);
  glyph_->setVisible(d.showsContent || contentOpacity_.value() > 0);
  placeGlyph();
  update();
}

double OverlayRoot::islandOpacity() const {
  const bool pill = model_ && !model_->layout().hasNotch;
  return pill ? std::clamp(appear_.value(), 0.0, 1.0) : 1.0;
}

QRectF OverlayRoot::islandFrame() const {
  const double f = flare_.value();
  const double w = width_.value() + 2 * f;
  const double h = height_.value();
  const double inset = model_ ? model_->layout().topInset : 0;
  return QRectF((width() - w) / 2, inset, w, h);
}

OverlayRoot::ContentGeometry OverlayRoot::contentGeometry() const {
  const NotchIslandDescription d = description();
  const QRectF frame(QPointF((width() - d.frameSize.width()) / 2, model_ ? model_->layout().topInset : 0), d.frameSize);
  const QRectF content = d.contentRect.translated(frame.topLeft());
  // Glyph and line stacked and centred, the line present only with a text.
  const double stack = NotchIsland::glyphHeight + (d.text ? NotchIsland::contentSpacing + textLineHeight : 0);
  const double top = content.top() + (content.height() - d.contentBottomPadding - stack) / 2;
  return {QRectF(content.center().x() - NotchIsland::glyphWidth / 2, top, NotchIsland::glyphWidth,
                 NotchIsland::glyphHeight),
          QRectF(content.left() + 8, top + NotchIsland::glyphHeight + NotchIsland::contentSpacing, content.width() - 16,
                 textLineHeight)};
}

void OverlayRoot::placeGlyph() {
  const QRectF glyph = contentGeometry().glyph;
  glyph_->setGeometry(QRect(int(std::lround(glyph.left())), int(std::lround(glyph.top())), int(NotchIsland::glyphWidth),
                            int(NotchIsland::glyphHeight)));
}

void OverlayRoot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double opacity = islandOpacity();
  p.setOpacity(opacity);
  const QRectF frame = islandFrame();
  const QPainterPath outline = IslandShape{flare_.value(), radius_.value()}.path(frame);
  drawIslandShadow(p, outline, shadow_.value());
  p.fillPath(outline, House::island().light());

  const double contentAlpha = std::clamp(contentOpacity_.value(), 0.0, 1.0);
  if (glyph_->isVisible() != (contentAlpha > 0)) glyph_->setVisible(contentAlpha > 0);
  if (contentAlpha <= 0) return;
  const QRectF line = contentGeometry().line;
  auto drawLine = [&](const QString& text, double alpha) {
    if (text.isEmpty() || alpha <= 0) return;
    double size = NotchIsland::textPointSize;
    QFont f = HouseFont::font(size, HouseWeight::semibold);
    if (textShrinks_) {
      // Shrinks to fit, down to 85 % of its size.
      const double wanted = QFontMetricsF(f).horizontalAdvance(text);
      if (wanted > line.width())
        f = HouseFont::font(std::max(size * 0.85, size * line.width() / wanted), HouseWeight::semibold);
    }
    p.setFont(f);
    QColor ink = House::islandText().light();
    ink.setAlphaF(static_cast<float>(ink.alphaF() * std::clamp(alpha, 0.0, 1.0)));
    p.setPen(ink);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(f).elidedText(text, Qt::ElideRight, line.width()));
  };
  const auto [oldAlpha, newAlpha] = text_->opacities();
  drawLine(text_->previous(), oldAlpha * textOpacity_ * contentAlpha * opacity);
  drawLine(text_->text(), newAlpha * textOpacity_ * contentAlpha * opacity);
}

void OverlayRoot::pointerAt(const QPointF& position) {
  // The whole rectangle counts, shoulders included.
  const bool inside = islandFrame().contains(position);
  if (model_) model_->setHovering(inside);
}

void OverlayRoot::mouseMoveEvent(QMouseEvent* event) { pointerAt(event->position()); }
void OverlayRoot::enterEvent(QEnterEvent* event) { pointerAt(event->position()); }
void OverlayRoot::leaveEvent(QEvent*) {
  if (model_) model_->setHovering(false);
}

void OverlayRoot::resizeEvent(QResizeEvent*) { placeGlyph(); }

void OverlayRoot::showEvent(QShowEvent*) {
  if (appeared_) return;
  appeared_ = true;
  if (reducesMotion())
    appear_.jumpTo(1);
  else
    appear_.animateTo(1, QuorvaleMotion::standard());
}

}  // namespace quorvale
