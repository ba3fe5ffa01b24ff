#include "QuorvaleKit/design/SettingRow.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseEnvironment.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {

using M = SettingRowMetrics;

namespace {

QFont rowTitleFont() { return HouseFont::font(13, HouseWeight::semibold); }
QFont subtitleFont() { return HouseFont::font(12); }

double wrappedHeight(const QFont& font, const QString& text, double width) {
  if (text.isEmpty()) return QFontMetricsF(font).height();
  const QRectF r =
      QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
  return std::ceil(r.height());
}

}  // namespace

SettingRowLayout settingRowLayout(double width, bool hasWell, bool hasSubtitle, QSizeF control,
                                  const std::function<std::pair<double, double>(double)>& textHeight) {
  SettingRowLayout l{};
  const double leading = hasWell ? M::leadingWithWell : M::leadingWithoutWell;
  double x = leading;
  if (hasWell) x += M::well + M::spacing;
  const double controlSpace = control.isEmpty() ? 0 : control.width() + M::spacing;
  const double textWidth = std::max(0.0, width - M::trailing - controlSpace - x);
  const auto [titleH, subtitleH] = textHeight(textWidth);
  const double textH = titleH + (hasSubtitle ? M::textSpacing + subtitleH : 0);
  const double inner = std::max({hasWell ? M::well : 0.0, textH, control.height()});
  l.height = inner + 2 * M::vertical;
  const double mid = l.height / 2;
  if (hasWell) l.well = QRectF(leading, mid - M::well / 2, M::well, M::well);
  const double textTop = mid - textH / 2;
  l.title = QRectF(x, textTop, textWidth, titleH);
  if (hasSubtitle) l.subtitle = QRectF(x, textTop + titleH + M::textSpacing, textWidth, subtitleH);
  l.control =
      QRectF(width - M::trailing - control.width(), mid - control.height() / 2, control.width(), control.height());
  return l;
}

void paintSymbolWell(QPainter& painter, const QRectF& rect, const QString& symbol, double lit, const QColor& tint,
                     Appearance a) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mixColour(House::well().resolve(a), tint, lit));
  painter.drawEllipse(rect);
  const double glyph = 17;  // a 15-point medium symbol
  Symbols::draw(painter, symbol, QRectF(rect.center().x() - glyph / 2, rect.center().y() - glyph / 2, glyph, glyph),
                mixColour(House::ink().resolve(a), House::onAccent().resolve(a), lit), 1.1);
  painter.restore();
}

SettingRow::SettingRow(std::optional<QString> symbol, bool symbolOn, const QString& title,
                       std::optional<QString> subtitle, QWidget* control, QWidget* parent)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      symbolOn_(symbolOn),
      title_(title),
      subtitle_(std::move(subtitle)),
      control_(control),
      lit_(symbolOn ? 1 : 0),
      subtitleFade_(subtitle_.value_or(QString()), this) {
  lit_.setOwner(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (control_ != nullptr) {
    control_->setParent(this);
    control_->setVisible(true);
  }
}

void SettingRow::setSymbolOn(bool on) {
  if (on == symbolOn_) return;
  symbolOn_ = on;
  lit_.animateTo(on ? 1 : 0, QuorvaleMotion::quick());
}

void SettingRow::setSymbol(std::optional<QString> symbol) {
  const bool relayout = symbol.has_value() != symbol_.has_value();
  symbol_ = std::move(symbol);
  if (relayout) updateGeometry();
  resizeEvent(nullptr);
  update();
}

void SettingRow::setSubtitle(std::optional<QString> subtitle) {
  subtitle_ = std::move(subtitle);
  subtitleFade_.set(subtitle_.value_or(QString()), QuorvaleMotion::quick());
  updateGeometry();
  resizeEvent(nullptr);
  update();
}

QColor SettingRow::litColour() const {
  return settingTintFor(this).value_or(House::accent().resolve(appearanceOf(this)));
}

SettingRowLayout SettingRow::layoutFor(double width) const {
  const QSizeF control = control_ != nullptr ? QSizeF(control_->sizeHint()) : QSizeF();
  return settingRowLayout(width, symbol_.has_value(), subtitle_.has_value(), control, [this](double w) {
    return std::make_pair(wrappedHeight(rowTitleFont(), title_, w),
                          subtitle_ ? wrappedHeight(subtitleFont(), *subtitle_, w) : 0.0);
  });
}

SettingRowLayout SettingRow::currentLayout() const { return layoutFor(width()); }

int SettingRow::heightForWidth(int width) const { return static_cast<int>(std::ceil(layoutFor(width).height)); }

QSize SettingRow::sizeHint() const { return QSize(420, heightForWidth(420)); }

void SettingRow::resizeEvent(QResizeEvent*) {
  if (control_ == nullptr) return;
  control_->setGeometry(currentLayout().control.toAlignedRect());
}

bool SettingRow::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    resizeEvent(nullptr);
  }
  return QWidget::event(event);
}

void SettingRow::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  emit hoverChanged(true);
}

void SettingRow::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  emit hoverChanged(false);
}

void SettingRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const SettingRowLayout l = currentLayout();
  HouseModule::paintBehind(p, QRectF(rect()), M::cornerRadius, false, true, a);
  if (l.well && symbol_) paintSymbolWell(p, *l.well, *symbol_, std::clamp(lit_.value(), 0.0, 1.0), litColour(), a);
  p.setFont(rowTitleFont());
  p.setPen(House::ink().resolve(a));
  p.drawText(l.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title_);
  if (l.subtitle && subtitle_) {
    p.setFont(subtitleFont());
    p.setPen(House::inkSecondary().resolve(a));
    const auto [oldOpacity, newOpacity] = subtitleFade_.opacities();
    if (oldOpacity > 0) {
      p.setOpacity(oldOpacity);
      p.drawText(*l.subtitle, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitleFade_.previous());
    }
    p.setOpacity(newOpacity);
    p.drawText(*l.subtitle, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *subtitle_);
    p.setOpacity(1);
  }
}

SwitchRow::SwitchRow(std::optional<QString> symbol, const QString& title, std::optional<QString> subtitle, bool on,
                     QWidget* parent)
    : SettingRow(std::move(symbol), on, title, std::move(subtitle), new HouseSwitch(title, on, {40, 24}), parent) {
  switch_ = static_cast<HouseSwitch*>(control());
  connect(switch_, &HouseSwitch::changeRequested, this, &SwitchRow::changeRequested);
}

void SwitchRow::setOn(bool on) {
  switch_->setOn(on);
  setSymbolOn(on);
}

}  // namespace quorvale
