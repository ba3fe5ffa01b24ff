#include "QuorvaleKit/design/PillButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {

double buttonLabelFit(double labelWidth, std::optional<double> minWidth) {
  if (!minWidth) return labelWidth;
  return std::max(labelWidth,
                  std::max(0.0, *minWidth - (PillButtonStyle::leadingPadding + PillButtonStyle::trailingPadding)));
}

PillLook pillLook(const PillButtonStyle& style, double labelWidth, bool pressed, bool hovering, bool enabled) {
  PillLook look{};
  look.width =
      buttonLabelFit(labelWidth, style.minWidth) + PillButtonStyle::leadingPadding + PillButtonStyle::trailingPadding;
  look.brightness = !style.prominent ? 0 : pressed ? -0.08 : hovering ? 0.04 : 0;
  look.opacity = enabled ? 1 : 0.45;
  return look;
}

bool pillHoverOnEnter(bool enabled) { return enabled; }

QColor adjustBrightness(const QColor& colour, double amount) {
  auto shift = [amount](float c) { return std::clamp(c + static_cast<float>(amount), 0.0f, 1.0f); };
  QColor out;
  out.setRgbF(shift(colour.redF()), shift(colour.greenF()), shift(colour.blueF()), colour.alphaF());
  return out;
}

QColor paintPillBody(QPainter& p, const QRectF& body, bool prominent, double hover, bool pressed, Appearance a) {
  if (!prominent) {
    HouseModule::paint(p, HouseShape::capsule(), body, hover > 0.5, pressed, true, a);
    return House::ink().resolve(a);
  }
  const double brightness = pressed ? -0.08 : 0.04 * hover;
  drawShadow(p, HouseShape::capsule(), body.translated(0, 4), 5, House::accentShadow().resolve(a));
  p.fillPath(HouseShape::capsule().path(body), adjustBrightness(House::accent().resolve(a), brightness));
  TopEdgeHighlight::paint(p, HouseShape::capsule(), body, whiteAt(0.28));
  return Qt::white;
}

namespace {
QFont titleFont(bool prominent) {
  return HouseFont::font(13, prominent ? HouseWeight::semibold : HouseWeight::regular);
}
constexpr double symbolSize = 12;
}  // namespace

PillButton::PillButton(const QString& title, PillButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
  setText(title);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  hover_.setOwner(this);
}

void PillButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  updateGeometry();
  update();
}

double PillButton::labelWidth() const {
  const double title = QFontMetricsF(titleFont(style_.prominent)).horizontalAdvance(text());
  return symbol_.isEmpty() ? title : symbolSize + PillButtonStyle::iconSpacing + title;
}

QSize PillButton::sizeHint() const {
  const PillLook look = pillLook(style_, labelWidth(), false, false, true);
  return QSize(static_cast<int>(std::ceil(look.width)), static_cast<int>(PillButtonStyle::height));
}

void PillButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = pillHoverOnEnter(isEnabled());
  hover_.animateTo(hovering_ ? 1 : 0, QuorvaleMotion::quick());
}

void PillButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  hover_.animateTo(0, QuorvaleMotion::quick());
}

void PillButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool PillButton::hitButton(const QPoint& pos) const {
  return HouseShape::capsule().path(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const PillLook look = pillLook(style_, labelWidth(), isDown(), hovering_, isEnabled());
  p.setOpacity(look.opacity);
  const QRectF body(0, 0, width(), height());
  const QColor ink = paintPillBody(p, body, style_.prominent, std::clamp(hover_.value(), 0.0, 1.0), isDown(), a);
  // The label sits in its fitted frame, centred, between the uneven paddings.
  const double frame = buttonLabelFit(labelWidth(), style_.minWidth);
  double x = PillButtonStyle::leadingPadding + (frame - labelWidth()) / 2;
  if (!symbol_.isEmpty()) {
    Symbols::draw(p, symbol_, QRectF(x, (height() - symbolSize) / 2, symbolSize, symbolSize), ink, 1.3);
    x += symbolSize + PillButtonStyle::iconSpacing;
  }
  p.setFont(titleFont(style_.prominent));
  p.setPen(ink);
  p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  if (hasFocus()) paintFocusRing(p, HouseShape::capsule().path(body));
}

}  // namespace quorvale
