#include "QuorvaleKit/design/PopupPill.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {
namespace {
QFont pillTitleFont() { return HouseFont::font(13); }
}  // namespace

QString popupPillTitle(const std::vector<PopupOption>& options, const QVariant& selection) {
  for (const auto& o : options)
    if (o.value == selection) return o.title;
  return {};
}

std::vector<PopupMenuItem> popupMenuItems(const std::vector<PopupOption>& options, const QVariant& selection) {
  std::vector<PopupMenuItem> items;
  for (const auto& o : options) items.push_back({o.title, o.value == selection});
  return items;
}

QSizeF popupPillSize(double titleWidth, double chevronWidth) { return {14 + titleWidth + 7 + chevronWidth + 12, 30}; }

PopupPill::PopupPill(std::vector<PopupOption> options, QVariant selection, QWidget* parent)
    : QAbstractButton(parent),
      options_(std::move(options)),
      selection_(std::move(selection)),
      title_(popupPillTitle(options_, selection_), this) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  hover_.setOwner(this);
  connect(this, &QAbstractButton::clicked, this, &PopupPill::openMenu);
}

void PopupPill::setSelection(const QVariant& selection) {
  if (selection == selection_) return;
  selection_ = selection;
  title_.set(popupPillTitle(options_, selection_), QuorvaleMotion::standard());
  updateGeometry();
  update();
}

QSize PopupPill::sizeHint() const {
  const double title = QFontMetricsF(pillTitleFont()).horizontalAdvance(popupPillTitle(options_, selection_));
  const QSizeF s = popupPillSize(title, chevronWidth);
  return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(s.height()));
}

QMenu* PopupPill::makeMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  const auto items = popupMenuItems(options_, selection_);
  for (size_t i = 0; i < options_.size(); ++i) {
    // A menu reads "&" as a keyboard hint; doubled, a title such as a camera's name shows as it is.
    QString shown = items[i].title;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = menu->addAction(shown);
    action->setCheckable(true);
    action->setChecked(items[i].checked);
    const QVariant value = options_[i].value;
    connect(action, &QAction::triggered, this, [this, value] { emit selectionRequested(value); });
  }
  return menu;
}

void PopupPill::openMenu() {
  QMenu* menu = makeMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

void PopupPill::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  hover_.animateTo(1, QuorvaleMotion::quick());
}

void PopupPill::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  hover_.animateTo(0, QuorvaleMotion::quick());
}

void PopupPill::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void PopupPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF body(rect());
  // Flat on its surroundings: never lifted, never a shadow.
  HouseModule::paint(p, HouseShape::capsule(), body, hover_.value() > 0.5, false, false, a);
  p.setFont(pillTitleFont());
  p.setPen(House::ink().resolve(a));
  const QRectF titleRect(14, 0, width() - 14, height());
  const auto [oldOpacity, newOpacity] = title_.opacities();
  if (oldOpacity > 0) {
    p.setOpacity(oldOpacity);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title_.previous());
  }
  p.setOpacity(newOpacity);
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title_.text());
  p.setOpacity(1);
  const double chevronX = width() - 12 - chevronWidth;
  Symbols::draw(p, QStringLiteral("chevron.up.chevron.down"), QRectF(chevronX - 1, height() / 2.0 - 5, 10, 10),
                House::inkSecondary().resolve(a), 1.5);
  if (hasFocus()) paintFocusRing(p, HouseShape::capsule().path(body));
}

}  // namespace quorvale
