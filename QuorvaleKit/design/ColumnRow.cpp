#include "QuorvaleKit/design/ColumnRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {
namespace {

constexpr double trailingPadding = 12;
constexpr double pillRadius = 15;
constexpr double hitRadius = 16;

QFont titleFont(double size) { return HouseFont::font(size, HouseWeight::semibold); }
QFont subtitleFont() { return HouseFont::font(12); }

class RowAccessible final : public QAccessibleWidget {
 public:
  explicit RowAccessible(ColumnRow* r) : QAccessibleWidget(r, QAccessible::Button) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<ColumnRow*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.selectable = true;
    st.selected = static_cast<ColumnRow*>(widget())->isSelected();
    return st;
  }
};

QAccessibleInterface* rowFactory(const QString&, QObject* object) {
  if (auto* r = qobject_cast<ColumnRow*>(object)) return new RowAccessible(r);
  return nullptr;
}

}  // namespace

ColumnRowLayout columnRowLayout(double width, QSizeF well, double titleHeight, std::optional<double> subtitleHeight,
                                const ColumnRowStyle& style) {
  ColumnRowLayout l{};
  l.height = style.height;
  const double mid = style.height / 2;
  l.well = QRectF(style.inset, mid - well.height() / 2, well.width(), well.height());
  const double x = style.inset + (well.isEmpty() ? 0 : well.width() + style.gap);
  const double w = std::max(0.0, width - trailingPadding - x);
  const double textH = titleHeight + (subtitleHeight ? 1 + *subtitleHeight : 0);
  l.title = QRectF(x, mid - textH / 2, w, titleHeight);
  if (subtitleHeight) l.subtitle = QRectF(x, l.title.bottom() + 1, w, *subtitleHeight);
  l.pill = QRectF(0, 2, width, std::max(0.0, style.height - 4));
  return l;
}

RowBackground columnRowBackground(bool selected, bool hovering) {
  if (selected) return RowBackground::selected;
  return hovering ? RowBackground::hover : RowBackground::none;
}

RowWell::RowWell(QWidget* content, bool selected, double size, bool round, QWidget* parent)
    : QWidget(parent), content_(content), selected_(selected), size_(size), round_(round) {
  setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
  if (content_ != nullptr) {
    content_->setParent(this);
    content_->setVisible(true);
  }
}

void RowWell::setSelected(bool selected) {
  selected_ = selected;
  update();
}

double RowWell::cornerRadius() const { return size_ * (round_ ? 0.5 : 0.31); }

QSize RowWell::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(size_)), static_cast<int>(std::ceil(size_)));
}

void RowWell::resizeEvent(QResizeEvent*) {
  if (content_ == nullptr) return;
  const QSize hint = content_->sizeHint().isValid() ? content_->sizeHint() : size();
  const QSize s = hint.boundedTo(size());
  content_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
  // The content is clipped to the well's rounded shape.
  content_->setMask(QRegion(HouseShape::rounded(cornerRadius())
                                .path(QRectF(rect()).translated(-content_->pos()))
                                .toFillPolygon()
                                .toPolygon()));
}

void RowWell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QColor fill = selected_ ? House::selectedWell().resolve(a) : House::well().resolve(a);
  const QRectF r(rect());
  if (round_) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
  } else {
    p.fillPath(HouseShape::rounded(cornerRadius()).path(r), fill);
  }
}

WellSymbol::WellSymbol(const QString& symbol, std::optional<QColor> tint, bool selected, double size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), selected_(selected), size_(size) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WellSymbol::setSelected(bool selected) {
  selected_ = selected;
  update();
}

QColor WellSymbol::colour() const {
  if (tint_) return *tint_;
  const Appearance a = appearanceOf(this);
  return selected_ ? House::accent().resolve(a) : House::ink().resolve(a);
}

QSize WellSymbol::sizeHint() const {
  const int s = static_cast<int>(std::ceil(size_ * 1.15));
  return QSize(s, s);
}

void WellSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Symbols::draw(p, symbol_, QRectF(rect()), colour(), 1.3);
}

ColumnRow::ColumnRow(const QString& title, std::optional<QString> subtitle, bool selected, QWidget* well,
                     ColumnRowStyle style, QWidget* parent)
    : QAbstractButton(parent),
      subtitle_(std::move(subtitle)),
      selected_(selected),
      well_(well),
      style_(style),
      selectedFade_(selected ? 1 : 0) {
  static const bool registered = [] {
    QAccessible::installFactory(rowFactory);
    return true;
  }();
  (void)registered;
  setText(title);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(std::ceil(style.height)));
  selectedFade_.setOwner(this);
  hoverFade_.setOwner(this);
  if (well_ != nullptr) {
    well_->setParent(this);
    well_->setVisible(true);
    well_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  connect(this, &QAbstractButton::clicked, this, &ColumnRow::chosen);
}

void ColumnRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  selectedFade_.animateTo(selected ? 1 : 0, QuorvaleMotion::standard());
  update();
}

ColumnRowLayout ColumnRow::currentLayout() const {
  const QSizeF well = well_ != nullptr ? QSizeF(well_->sizeHint()) : QSizeF();
  return columnRowLayout(
      width(), well, std::ceil(QFontMetricsF(titleFont(style_.titleSize)).height()),
      subtitle_ ? std::optional<double>(std::ceil(QFontMetricsF(subtitleFont()).height())) : std::nullopt, style_);
}

QSize ColumnRow::sizeHint() const { return QSize(240, static_cast<int>(std::ceil(style_.height))); }

void ColumnRow::resizeEvent(QResizeEvent*) {
  if (well_ != nullptr) well_->setGeometry(currentLayout().well.toAlignedRect());
}

void ColumnRow::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  hoverFade_.animateTo(1, QuorvaleMotion::quick());
}

void ColumnRow::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  hoverFade_.animateTo(0, QuorvaleMotion::quick());
}

void ColumnRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool ColumnRow::hitButton(const QPoint& pos) const {
  return HouseShape::rounded(hitRadius).path(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ColumnRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const ColumnRowLayout l = currentLayout();
  const HouseShape pillShape = HouseShape::rounded(pillRadius);
  const double sel = std::clamp(selectedFade_.value(), 0.0, 1.0);
  const double hov = std::clamp(hoverFade_.value(), 0.0, 1.0) * (1 - sel);
  if (hov > 0) {
    p.save();
    p.setOpacity(hov);
    p.fillPath(pillShape.path(l.pill), House::hoverFill().resolve(a));
    p.restore();
  }
  if (sel > 0) {
    p.save();
    p.setOpacity(sel);
    drawShadow(p, pillShape, l.pill.translated(0, 3), 4, House::accentShadow().resolve(a));
    p.fillPath(pillShape.path(l.pill), House::accent().resolve(a));
    p.restore();
  }
  const QColor ink = mixColour(House::ink().resolve(a), House::onAccent().resolve(a), sel);
  const QFont tf = titleFont(style_.titleSize);
  p.setFont(tf);
  p.setPen(ink);
  p.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(tf).elidedText(text(), Qt::ElideRight, l.title.width()));
  if (l.subtitle && subtitle_) {
    p.setFont(subtitleFont());
    p.setPen(mixColour(House::inkSecondary().resolve(a), House::onAccent().resolve(a), sel));
    p.drawText(*l.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(subtitleFont()).elidedText(*subtitle_, Qt::ElideRight, l.subtitle->width()));
  }
  if (hasFocus()) paintFocusRing(p, pillShape.path(l.pill));
}

}  // namespace quorvale
