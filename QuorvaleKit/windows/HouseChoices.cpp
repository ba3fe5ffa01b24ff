#include "QuorvaleKit/windows/HouseChoices.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleKit/windows/HouseWelcome.h"

namespace quorvale {

namespace {
QFont titleFont() { return HouseFont::font(13, HouseWeight::semibold); }
QFont detailFont() { return HouseFont::font(12); }
}  // namespace

HouseFeatureRow::HouseFeatureRow(const QString& symbol, const QColor& colour, const QString& title,
                                 const QString& detail, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour), title_(title), detail_(detail) {
  setFixedHeight(static_cast<int>(rowHeight + shadowRoom));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // One element: the title and detail read together; the tile is decoration.
  setAccessibleName(title + QStringLiteral(", ") + detail);
}

QRectF HouseFeatureRow::tileRect() const { return {11, (rowHeight - tileSize) / 2, tileSize, tileSize}; }
QRectF HouseFeatureRow::textRect() const {
  const double left = 11 + tileSize + 11;
  return {left, 0, std::max(width() - left - 11, 0.0), rowHeight};
}
QString HouseFeatureRow::shownTitle() const {
  return QFontMetricsF(titleFont()).elidedText(title_, Qt::ElideRight, textRect().width());
}
QString HouseFeatureRow::shownDetail() const {
  return QFontMetricsF(detailFont()).elidedText(detail_, Qt::ElideRight, textRect().width());
}

void HouseFeatureRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  HouseModule::paintBehind(p, QRectF(0, 0, width(), rowHeight), 16, false, true, a);
  const QRectF tile = tileRect();
  const HouseShape shape = HouseShape::rounded(7);
  p.fillPath(shape.path(tile), colour_);
  Symbols::draw(p, symbol_, tile.adjusted(7.5, 7.5, -7.5, -7.5), House::onAccent().resolve(a), 1.3);
  TopEdgeHighlight::paint(p, shape, tile, House::tileHighlight().resolve(a));
  const QRectF text = textRect();
  const QFontMetricsF tm(titleFont()), dm(detailFont());
  const double total = tm.height() + 1 + dm.height();
  const double top = (rowHeight - total) / 2;
  p.setFont(titleFont());
  p.setPen(House::ink().resolve(a));
  p.drawText(QRectF(text.left(), top, text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
  p.setFont(detailFont());
  p.setPen(House::inkSecondary().resolve(a));
  p.drawText(QRectF(text.left(), top + tm.height() + 1, text.width(), dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             shownDetail());
}

HouseCheckMark::HouseCheckMark(bool selected, QWidget* parent)
    : QWidget(parent), selected_(selected), fill_(selected ? 1 : 0, this) {
  setFixedSize(20, 20);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseCheckMark::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  fill_.animateTo(selected ? 1 : 0, QuorvaleMotion::quick());
  update();
}

QColor HouseCheckMark::ringColour(Appearance appearance) { return House::checkRing().resolve(appearance); }

void HouseCheckMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const double t = std::clamp(fill_.value(), 0.0, 1.0);
  const QRectF box(0, 0, 20, 20);
  if (t < 1) {
    p.setOpacity(1 - t);
    QPainterPath ring;
    ring.addEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
    p.strokePath(ring, QPen(ringColour(a), 1.2));
  }
  if (t > 0) {
    p.setOpacity(t);
    QPainterPath circle;
    circle.addEllipse(box);
    p.fillPath(circle, House::accent().resolve(a));
    // The check scales in from half size as it fades in.
    const double s = 9.5 * (0.5 + 0.5 * t);
    Symbols::draw(p, QStringLiteral("checkmark"), QRectF(10 - s / 2, 10 - s / 2, s, s), House::onAccent().resolve(a),
                  1.6);
  }
}

double choiceCardTextWidth(double width) { return std::max(width - 11 - 32 - 12 - 12 - 20 - 12, 0.0); }

ChoiceCardLayout choiceCardLayout(double width, double titleHeight, double detailHeight, double accessoryHeight) {
  const double textLeft = 11 + 32 + 12;
  const double textWidth = choiceCardTextWidth(width);
  ChoiceCardLayout l{};
  l.well = QRectF(11, 11, 32, 32);
  l.title = QRectF(textLeft, 11, textWidth, titleHeight);
  l.detail = QRectF(textLeft, l.title.bottom() + 2, textWidth, detailHeight);
  // An empty accessory adds no gap under the detail.
  l.accessory = QRectF(textLeft, l.detail.bottom() + (accessoryHeight > 0 ? 2 : 0), textWidth, accessoryHeight);
  l.check = QRectF(width - 12 - 20, 11 + 6, 20, 20);
  const double column = std::max({l.accessory.bottom(), l.well.bottom(), l.check.bottom()});
  l.height = column + 11;
  return l;
}

HouseChoiceCard::HouseChoiceCard(const QString& symbol, const QString& title, const QString& detail, bool selected,
                                 QWidget* accessory, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      detail_(detail),
      selected_(selected),
      accessory_(accessory),
      check_(new HouseCheckMark(selected, this)),
      selection_(selected ? 1 : 0, this),
      hover_(0, this) {
  setText(title);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setCheckable(false);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(title + QStringLiteral(": ") + detail);
  if (accessory_) accessory_->setParent(this);
  connect(this, &QAbstractButton::clicked, this, &HouseChoiceCard::chosen);
  setSelected(selected);
}

void HouseChoiceCard::setSelected(bool selected) {
  selected_ = selected;
  check_->setSelected(selected);
  selection_.animateTo(selected ? 1 : 0, QuorvaleMotion::quick());
  hover_.animateTo(showsHover() ? 1 : 0, QuorvaleMotion::quick());
  // Assistive tools read a selected card as a checked button.
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  update();
}

ChoiceCardLayout HouseChoiceCard::layoutFor(double width) const {
  const double textWidth = choiceCardTextWidth(width);
  const double titleHeight = QFontMetricsF(titleFont()).height();
  const double detailHeight =
      QFontMetricsF(detailFont())
          .boundingRect(QRectF(0, 0, std::max(textWidth, 1.0), 100000), Qt::TextWordWrap, detail_)
          .height();
  double accessoryHeight = 0;
  if (accessory_) {
    const QSize hint = accessory_->sizeHint();
    accessoryHeight = accessory_->hasHeightForWidth() ? accessory_->heightForWidth(static_cast<int>(textWidth))
                                                      : std::max(hint.height(), 0);
  }
  return choiceCardLayout(width, titleHeight, detailHeight, accessoryHeight);
}

int HouseChoiceCard::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(layoutFor(width).height + shadowRoom));
}

QSize HouseChoiceCard::sizeHint() const { return {380, heightForWidth(380)}; }

void HouseChoiceCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  const ChoiceCardLayout l = layoutFor(width());
  check_->setGeometry(l.check.toRect());
  if (accessory_) accessory_->setGeometry(l.accessory.toAlignedRect());
}

void HouseChoiceCard::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  hover_.animateTo(showsHover() ? 1 : 0, QuorvaleMotion::quick());
}

void HouseChoiceCard::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  hover_.animateTo(0, QuorvaleMotion::quick());
}

bool HouseChoiceCard::hitButton(const QPoint& pos) const {
  return continuousRoundedRect(QRectF(0, 0, width(), height() - shadowRoom), 16)
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HouseChoiceCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF body(0, 0, width(), height() - shadowRoom);
  const HouseShape shape = HouseShape::rounded(16);
  const double sel = std::clamp(selection_.value(), 0.0, 1.0);
  HouseModule::paint(p, shape, body, hover_.value() > 0.5, false, true, a);
  if (sel > 0) {
    p.save();
    p.setOpacity(sel);
    p.fillPath(shape.path(body), HouseWelcomePalette::selectedFill().resolve(a));
    strokeBorder(p, shape, body, House::accent().resolve(a), 1.5);
    p.restore();
  }
  const ChoiceCardLayout l = layoutFor(width());
  QPainterPath well;
  well.addEllipse(l.well);
  p.fillPath(well, mixColour(House::well().resolve(a), House::accent().resolve(a), sel));
  const double s = 15;
  Symbols::draw(p, symbol_, QRectF(l.well.center().x() - s / 2, l.well.center().y() - s / 2, s, s),
                mixColour(House::ink().resolve(a), House::onAccent().resolve(a), sel), 1.3);
  p.setFont(titleFont());
  p.setPen(House::ink().resolve(a));
  p.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  p.setFont(detailFont());
  p.setPen(House::inkSecondary().resolve(a));
  p.drawText(l.detail, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, detail_);
  if (hasFocus()) {
    QPen pen(House::accent().resolve(a), 2);
    p.strokePath(shape.insetPath(body, 1), pen);
  }
}

}  // namespace quorvale
