#include "QuorvaleKit/design/HouseTile.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SettingRow.h"

namespace quorvale {
namespace {

constexpr double padding = 12, wellSize = 34, spacing = 12, minHeight = 64, radius = 21;
QFont tileTitleFont() { return HouseFont::font(13, HouseWeight::semibold); }
QFont statusFont() { return HouseFont::font(12); }

// Lays out at most two lines; the second ends in an ellipsis when the text goes on.
QStringList twoLines(const QFont& font, const QString& text, double width) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList lines;
  for (int i = 0; i < 2; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    lines << text.mid(line.textStart(), line.textLength());
  }
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  if (more && !lines.isEmpty())
    lines.back() = QFontMetricsF(font).elidedText(lines.back().trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
  if (lines.isEmpty()) lines << QString();
  return lines;
}

double linesHeight(const QFont& font, int lines) { return std::ceil(QFontMetricsF(font).lineSpacing() * lines); }

class TileAccessible final : public QAccessibleWidget {
 public:
  explicit TileAccessible(HouseTile* t) : QAccessibleWidget(t, QAccessible::CheckBox) {}
  QString text(QAccessible::Text t) const override {
    auto* tile = static_cast<HouseTile*>(widget());
    if (t == QAccessible::Name) return tile->title();
    // The detail is not read out.
    if (t == QAccessible::Value) return tile->isOn() ? houseOnText() : houseOffText();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.checkable = true;
    st.checked = static_cast<HouseTile*>(widget())->isOn();
    return st;
  }
  int childCount() const override { return 0; }
};

QAccessibleInterface* tileFactory(const QString&, QObject* object) {
  if (auto* t = qobject_cast<HouseTile*>(object)) return new TileAccessible(t);
  return nullptr;
}

}  // namespace

QString tileStatusLine(bool on, const std::optional<QString>& detail) {
  const QString word = on ? houseOnText() : houseOffText();
  if (!detail) return word;
  return QCoreApplication::translate("House", "%1 \u00B7 %2").arg(word, *detail);
}

TileLayout tileLayout(double width, double titleHeight, double statusHeight) {
  TileLayout l{};
  const double textH = titleHeight + 1 + statusHeight;
  l.height = std::max(minHeight, std::max(wellSize, textH) + 2 * padding);
  const double mid = l.height / 2;
  l.well = QRectF(padding, mid - wellSize / 2, wellSize, wellSize);
  const double x = padding + wellSize + spacing;
  const double w = std::max(0.0, width - x - padding);
  l.title = QRectF(x, mid - textH / 2, w, titleHeight);
  l.status = QRectF(x, l.title.bottom() + 1, w, statusHeight);
  return l;
}

HouseTile::HouseTile(const QString& title, const QString& symbol, std::optional<QString> detail, bool on,
                     QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      detail_(std::move(detail)),
      on_(on),
      lit_(on ? 1 : 0),
      status_(tileStatusLine(on, detail_), this) {
  // Before setText: announcing the name would otherwise cache a plain button's interface.
  static const bool registered = [] {
    QAccessible::installFactory(tileFactory);
    return true;
  }();
  (void)registered;
  setText(title);
  setFocusPolicy(Qt::StrongFocus);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  lit_.setOwner(this);
  hover_.setOwner(this);
  connect(this, &QAbstractButton::clicked, this, [this] { emit changeRequested(!on_); });
}

void HouseTile::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  lit_.animateTo(on ? 1 : 0, QuorvaleMotion::quick());
  status_.set(statusLine(), QuorvaleMotion::quick());
  updateGeometry();
  update();
}

void HouseTile::setDetail(std::optional<QString> detail) {
  detail_ = std::move(detail);
  status_.set(statusLine(), QuorvaleMotion::quick());
  updateGeometry();
  update();
}

TileLayout HouseTile::layoutFor(double width) const {
  const double textWidth = std::max(0.0, width - padding * 2 - wellSize - spacing);
  return tileLayout(
      width, linesHeight(tileTitleFont(), static_cast<int>(twoLines(tileTitleFont(), text(), textWidth).size())),
      linesHeight(statusFont(), static_cast<int>(twoLines(statusFont(), statusLine(), textWidth).size())));
}

int HouseTile::heightForWidth(int width) const { return static_cast<int>(std::ceil(layoutFor(width).height)); }
QSize HouseTile::sizeHint() const { return QSize(260, heightForWidth(260)); }

void HouseTile::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  hover_.animateTo(1, QuorvaleMotion::quick());
}

void HouseTile::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  hover_.animateTo(0, QuorvaleMotion::quick());
}

void HouseTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

bool HouseTile::hitButton(const QPoint& pos) const {
  return HouseShape::rounded(radius).path(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HouseTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const TileLayout l = layoutFor(width());
  const QRectF body(rect());
  HouseModule::paint(p, HouseShape::rounded(radius), body, hover_.value() > 0.5, false, true, a);
  paintSymbolWell(p, l.well, symbol_, std::clamp(lit_.value(), 0.0, 1.0), House::accent().resolve(a), a);
  auto drawLines = [&p](const QFont& font, const QStringList& lines, QRectF r) {
    p.setFont(font);
    const double step = QFontMetricsF(font).lineSpacing();
    for (const QString& line : lines) {
      p.drawText(QRectF(r.left(), r.top(), r.width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
      r.translate(0, step);
    }
  };
  p.setPen(House::ink().resolve(a));
  drawLines(tileTitleFont(), twoLines(tileTitleFont(), text(), l.title.width()), l.title);
  p.setPen(House::inkSecondary().resolve(a));
  // The status line cross-fades when it changes.
  const auto [oldOpacity, newOpacity] = status_.opacities();
  if (oldOpacity > 0) {
    p.setOpacity(oldOpacity);
    drawLines(statusFont(), twoLines(statusFont(), status_.previous(), l.status.width()), l.status);
  }
  p.setOpacity(newOpacity);
  drawLines(statusFont(), twoLines(statusFont(), statusLine(), l.status.width()), l.status);
  p.setOpacity(1);
  if (hasFocus()) paintFocusRing(p, HouseShape::rounded(radius).path(body));
}

}  // namespace quorvale
