#include "QuorvaleKit/design/HouseButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {

using Style = HouseButtonStyle;

Style Style::primary(std::optional<double> minWidth) {
  Style s = secondary(minWidth);
  s.name = "primary";
  s.body = Body::accentPill;
  s.weight = HouseWeight::semibold;
  s.shadowToken = House::accentShadow;
  s.fillToken = House::accent;
  s.inkToken = House::onAccent;
  s.prominent = true;
  s.brightensOnHover = true;
  return s;
}

Style Style::secondary(std::optional<double> minWidth) {
  Style s;
  s.name = "secondary";
  s.body = Body::module;
  s.minWidth = minWidth;
  s.inkToken = House::ink;
  s.animatesHover = true;
  s.returnClicks = true;
  s.focusRing = true;
  s.capsuleHit = true;
  s.labelInFittedFrame = true;
  return s;
}

Style Style::stepSecondary(std::optional<double> minWidth) {
  Style s = secondary(minWidth);
  s.name = "stepSecondary";
  s.height = s.bodyHeight = 32;
  s.leadingPadding = s.trailingPadding = 18;
  s.weight = HouseWeight::medium;
  s.fadesWhenDisabled = true;
  s.labelInFittedFrame = false;
  // The footer routes Return to the page's prominent button.
  s.returnClicks = false;
  return s;
}

Style Style::stepPrimary(std::optional<double> minWidth) {
  Style s = stepSecondary(minWidth);
  s.name = "stepPrimary";
  s.body = Body::accentPill;
  s.leadingPadding = s.trailingPadding = 22;
  s.weight = HouseWeight::semibold;
  s.shadowToken = House::accentShadow;
  s.fillToken = House::accent;
  s.inkToken = House::onAccent;
  s.prominent = true;
  s.brightensOnHover = true;
  return s;
}

Style Style::settingsSecondary() {
  Style s;
  s.name = "settingsSecondary";
  s.body = Body::fill;
  s.shape = Shape::rounded;
  s.cornerRadius = 7;
  s.height = 28;
  s.bodyHeight = 26;
  s.bodyInset = 0.5;
  s.leadingPadding = s.trailingPadding = 12;
  s.minWidth = 28 + 24;
  s.fillToken = House::Settings::buttonFill;
  s.strokeToken = House::Settings::buttonStroke;
  s.shadowToken = House::Settings::buttonShadow;
  s.inkToken = House::Settings::ink;
  s.disabledOpacity = 0.5;
  s.pressedOpacity = 0.72;
  s.pointingCursor = true;
  return s;
}

Style Style::settingsPrimary() {
  Style s = settingsSecondary();
  s.name = "settingsPrimary";
  s.weight = HouseWeight::medium;
  s.fillToken = House::Settings::accent;
  s.strokeToken = nullptr;
  s.inkToken = House::onAccent;
  s.prominent = true;
  return s;
}

Style Style::settingsDestructive() {
  Style s = settingsSecondary();
  s.name = "settingsDestructive";
  s.inkToken = House::Settings::red;
  return s;
}

Style Style::welcomePlain() {
  Style s;
  s.name = "welcomePlain";
  s.body = Body::fill;
  s.height = s.bodyHeight = 32;
  s.leadingPadding = s.trailingPadding = 16;
  s.minWidth = 64;
  s.weight = HouseWeight::medium;
  s.symbolSize = 11.5;
  s.fillToken = House::Welcome::quietFill;
  s.inkToken = House::Welcome::ink;
  s.disabledOpacity = 0.55;
  s.pressedOpacity = 0.72;
  s.focus = Qt::TabFocus;
  // Reached by Tab only, so the ring shows only to someone moving through by keyboard.
  s.focusRing = true;
  return s;
}

Style Style::welcomePrimary() {
  Style s = welcomePlain();
  s.name = "welcomePrimary";
  s.fillToken = House::Welcome::accent;
  s.inkToken = House::onAccent;
  s.prominent = true;
  return s;
}

Style Style::welcomeGhost() {
  Style s = welcomePlain();
  s.name = "welcomeGhost";
  s.body = Body::none;
  s.minWidth = std::nullopt;
  s.fillToken = nullptr;
  s.inkToken = House::Welcome::inkSecondary;
  return s;
}

Style Style::welcomeAllow() {
  Style s = welcomePrimary();
  s.name = "welcomeAllow";
  s.height = s.bodyHeight = 28;
  s.leadingPadding = s.trailingPadding = 14;
  s.minWidth = std::nullopt;
  s.fontSize = 12.5;
  s.weight = HouseWeight::semibold;
  s.disabledOpacity = 1;
  s.focus = Qt::StrongFocus;
  // Return on the focused capsule allows, whatever the desktop's theme makes of Return on buttons.
  s.returnClicks = true;
  return s;
}

Style Style::windowControl(Glyph glyph) {
  Style s;
  s.name = "windowControl";
  s.body = Body::windowControl;
  s.shape = Shape::circle;
  s.height = s.bodyHeight = 16;
  s.leadingPadding = s.trailingPadding = 0;
  s.minWidth = 16;
  s.fillToken = House::well;
  s.inkToken = House::inkSecondary;
  s.glyph = glyph;
  s.disabledOpacity = 1;
  s.focus = Qt::NoFocus;
  return s;
}

double houseButtonLabelFit(const Style& style, double labelWidth) {
  if (!style.minWidth) return labelWidth;
  return std::max(labelWidth, std::max(0.0, *style.minWidth - (style.leadingPadding + style.trailingPadding)));
}

HouseButtonGeometry houseButtonGeometry(const Style& style, double titleWidth, bool hasSymbol, QSizeF widgetSize,
                                        const HouseButtonState& state) {
  HouseButtonGeometry g;
  const double label = hasSymbol ? style.symbolSize + style.symbolGap + titleWidth : titleWidth;
  g.size = QSizeF(houseButtonLabelFit(style, label) + style.leadingPadding + style.trailingPadding, style.height);
  const QSizeF size = widgetSize.isEmpty() ? g.size : widgetSize;
  g.body = QRectF(style.bodyInset, 0, size.width() - 2 * style.bodyInset, std::min(style.bodyHeight, size.height()));
  // The label is centred between the paddings, which may be uneven.
  const double frame = style.labelInFittedFrame ? houseButtonLabelFit(style, label)
                                                : size.width() - style.leadingPadding - style.trailingPadding;
  double x = style.leadingPadding + (frame - label) / 2;
  if (hasSymbol) {
    g.symbol = QRectF(x, (size.height() - style.symbolSize) / 2, style.symbolSize, style.symbolSize);
    x += style.symbolSize + style.symbolGap;
  }
  g.label = QRectF(x, g.body.top(), std::max(0.0, size.width() - x), g.body.height());
  const double hover = std::clamp(state.hover, 0.0, 1.0);
  g.hovered = hover > 0.5;
  g.brightness = !style.brightensOnHover ? 0 : state.pressed ? -0.08 : 0.04 * hover;
  const double enabledness = std::clamp(state.enabledness, 0.0, 1.0);
  g.opacity = (style.disabledOpacity + (1 - style.disabledOpacity) * enabledness) *
              (state.pressed && state.enabled ? style.pressedOpacity : 1.0);
  return g;
}

QColor adjustBrightness(const QColor& colour, double amount) {
  auto shift = [amount](float c) { return std::clamp(c + static_cast<float>(amount), 0.0f, 1.0f); };
  QColor out;
  out.setRgbF(shift(colour.redF()), shift(colour.greenF()), shift(colour.blueF()), colour.alphaF());
  return out;
}

namespace {

HouseShape shapeOf(const Style& style) {
  return style.shape == Style::Shape::rounded ? HouseShape::rounded(style.cornerRadius) : HouseShape::capsule();
}

QColor resolved(Style::Token token, Appearance a) { return token ? token().resolve(a) : QColor(); }

void paintGlyph(QPainter& p, Style::Glyph glyph, const QRectF& body, const QColor& ink) {
  // Three plain glyphs: a cross, a bar and a plus.
  p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = body.center();
  const double r = 3.2;
  if (glyph == Style::Glyph::close) {
    p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
    p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
  } else if (glyph != Style::Glyph::none) {
    p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
    if (glyph == Style::Glyph::maximise) p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
  }
}

}  // namespace

void paintHouseButton(QPainter& p, const Style& style, const HouseButtonGeometry& g, const QString& title,
                      const QString& symbol, bool pressed, bool focused, Appearance a) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setOpacity(p.opacity() * g.opacity);
  const HouseShape shape = shapeOf(style);
  switch (style.body) {
    case Style::Body::accentPill:
      drawShadow(p, shape, g.body.translated(0, 4), 5, resolved(style.shadowToken, a));
      p.fillPath(shape.path(g.body), adjustBrightness(resolved(style.fillToken, a), g.brightness));
      TopEdgeHighlight::paint(p, shape, g.body, House::accentHighlight().resolve(a));
      break;
    case Style::Body::module:
      HouseModule::paint(p, shape, g.body, g.hovered, pressed, true, a);
      break;
    case Style::Body::fill:
      if (style.shadowToken) drawShadow(p, shape, g.body.translated(0, 1), 1, resolved(style.shadowToken, a));
      if (style.shape == Style::Shape::capsule) {
        // Drawn as a rounded rectangle of half its height, as the welcome window always has.
        p.setPen(Qt::NoPen);
        p.setBrush(resolved(style.fillToken, a));
        p.drawRoundedRect(g.body, g.body.height() / 2, g.body.height() / 2);
      } else {
        p.fillPath(shape.path(g.body), resolved(style.fillToken, a));
      }
      if (style.strokeToken) strokeBorder(p, shape, g.body, resolved(style.strokeToken, a), 0.5);
      break;
    case Style::Body::none:
      break;
    case Style::Body::windowControl: {
      QPainterPath circle;
      circle.addEllipse(g.body.adjusted(0.5, 0.5, -0.5, -0.5));
      p.fillPath(circle, g.hovered ? House::moduleHover().resolve(a) : resolved(style.fillToken, a));
      paintGlyph(p, style.glyph, g.body, resolved(style.inkToken, a));
      break;
    }
  }
  const QColor ink = resolved(style.inkToken, a);
  if (g.symbol) Symbols::draw(p, symbol, *g.symbol, ink, 1.3);
  if (!title.isEmpty()) {
    p.setFont(HouseFont::font(style.fontSize, style.weight));
    p.setPen(ink);
    p.drawText(g.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
  }
  if (focused && style.focusRing) paintFocusRing(p, shape.path(g.body));
  p.restore();
}

HouseButton::HouseButton(const QString& title, const HouseButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent), style_(style), hover_(0, this) {
  enabledness_.setOwner(this);
  setText(title);
  setAccessibleName(title);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyStyle();
}

void HouseButton::setButtonStyle(const HouseButtonStyle& style) {
  if (style == style_) return;
  style_ = style;
  applyStyle();
}

void HouseButton::applyStyle() {
  setFocusPolicy(style_.focus);
  if (style_.pointingCursor)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  enabledness_.jumpTo(isEnabled() ? 1 : 0);
  updateGeometry();
  update();
}

void HouseButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  updateGeometry();
  update();
}

double HouseButton::titleWidth() const {
  if (text().isEmpty()) return 0;
  return QFontMetricsF(HouseFont::font(style_.fontSize, style_.weight)).horizontalAdvance(text());
}

double HouseButton::labelWidth() const {
  const double title = titleWidth();
  return symbol_.isEmpty() ? title : style_.symbolSize + style_.symbolGap + title;
}

HouseButtonGeometry HouseButton::look() const {
  HouseButtonState state;
  state.pressed = isDown();
  state.enabled = isEnabled();
  state.hover = hover_.value();
  state.enabledness = enabledness_.value();
  return houseButtonGeometry(style_, titleWidth(), !symbol_.isEmpty(), QSizeF(size()), state);
}

QSize HouseButton::sizeHint() const {
  const QSizeF s = houseButtonGeometry(style_, titleWidth(), !symbol_.isEmpty(), QSizeF(), {}).size;
  return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void HouseButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // Hover counts only when it begins on an enabled button.
  hovering_ = isEnabled();
  if (style_.animatesHover)
    hover_.animateTo(hovering_ ? 1 : 0, QuorvaleMotion::quick());
  else
    hover_.jumpTo(hovering_ ? 1 : 0);
}

void HouseButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  if (style_.animatesHover)
    hover_.animateTo(0, QuorvaleMotion::quick());
  else
    hover_.jumpTo(0);
}

void HouseButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // A button disabled while hovered keeps its hover look until the pointer leaves.
  if (event->type() != QEvent::EnabledChange) return;
  if (style_.fadesWhenDisabled)
    enabledness_.animateTo(isEnabled() ? 1 : 0, QuorvaleMotion::quick());
  else
    enabledness_.jumpTo(isEnabled() ? 1 : 0);
}

void HouseButton::keyPressEvent(QKeyEvent* event) {
  if (style_.returnClicks && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool HouseButton::hitButton(const QPoint& pos) const {
  if (!style_.capsuleHit) return QAbstractButton::hitButton(pos);
  return HouseShape::capsule().path(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HouseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHouseButton(p, style_, look(), text(), symbol_, isDown(), hasFocus(), appearanceOf(this));
}

}  // namespace quorvale
