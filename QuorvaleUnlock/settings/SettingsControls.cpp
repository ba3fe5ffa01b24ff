#include "QuorvaleUnlock/settings/SettingsControls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/QuorvaleMark.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleKit/windows/HouseSettings.h"
#include "QuorvaleUnlock/settings/UnlockSettingsPalette.h"

namespace quorvale {

namespace {

// Lays plain text out line by line; returns the height used (one line's for no text).
double layoutText(const QString& text, const QFont& font, double width, double extraSpacing, QPainter* painter,
                  Qt::Alignment alignment) {
  const double height = HouseFont::wrappedText(text, font, std::max(1.0, width), extraSpacing, painter, QPointF(0, 0),
                                               (alignment & Qt::AlignHCenter) != 0);
  return height > 0 ? height : QFontMetricsF(font).height();
}

}  // namespace

SettingsText::SettingsText(const QString& text, QFont font, const DynamicColour& colour, QWidget* parent)
    : QWidget(parent), text_(text), font_(std::move(font)), colour_(colour) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  setAccessibleName(text);
}

void SettingsText::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

int SettingsText::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int inner = std::max(1, width - m.left() - m.right());
  return static_cast<int>(std::ceil(layoutText(text_, font_, inner, lineSpacing_, nullptr, alignment_))) + m.top() +
         m.bottom();
}

QSize SettingsText::sizeHint() const {
  const double natural = QFontMetricsF(font_).horizontalAdvance(text_) + 1;
  const int w = static_cast<int>(std::ceil(std::min(natural, 420.0)));
  return {w, heightForWidth(w)};
}

QSize SettingsText::minimumSizeHint() const { return {40, heightForWidth(40 > width() ? 40 : width())}; }

void SettingsText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(colour_.resolve(appearanceOf(this)));
  const QRect inner = contentsRect();
  p.translate(inner.topLeft());
  layoutText(text_, font_, inner.width(), lineSpacing_, &p, alignment_);
}

SettingsGroupCard::SettingsGroupCard(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 0, 14, shadowRoom);
  column->setSpacing(0);
}

QRectF SettingsGroupCard::cardRect() const { return QRectF(0, 0, width(), height() - shadowRoom); }

void SettingsGroupCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF card = cardRect();
  const HouseShape shape = HouseShape::rounded(12);
  drawShadow(p, shape, card.translated(0, 1), 1, UnlockSettingsPalette::groupShadow().resolve(a));
  p.fillPath(shape.path(card), UnlockSettingsPalette::groupFill().resolve(a));
  strokeBorder(p, shape, card, UnlockSettingsPalette::groupStroke().resolve(a), 0.5);
}

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, 0, width(), 0.5), UnlockSettingsPalette::divider().resolve(appearanceOf(this)));
}

const DynamicColour& tintColour(SettingsTint tint) {
  switch (tint) {
    case SettingsTint::green:
      return UnlockSettingsPalette::green();
    case SettingsTint::orange:
      return UnlockSettingsPalette::orange();
    case SettingsTint::quaternary:
    case SettingsTint::none:
      break;
  }
  return UnlockSettingsPalette::inkQuaternary();
}

SettingsSymbolCircle::SettingsSymbolCircle(const QString& symbol, SettingsTint tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint) {
  setFixedSize(22, 22);
}

void SettingsSymbolCircle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(tintColour(tint_).resolve(appearanceOf(this)));
  p.drawEllipse(QRectF(0, 0, 22, 22));
  Symbols::draw(p, symbol_, QRectF(5.25, 5.25, 11.5, 11.5), House::onAccent().resolve(this), 1.4);
}

HouseButtonStyle settingsButtonStyle(bool prominent, bool destructive) {
  if (prominent) return HouseButtonStyle::settingsPrimary();
  return destructive ? HouseButtonStyle::settingsDestructive() : HouseButtonStyle::settingsSecondary();
}

namespace {
constexpr double searchSymbolSide = 11.5;
constexpr int searchInset = 8;
constexpr int searchGap = 6;
}  // namespace

SettingsFieldWidget::SettingsFieldWidget(const QString& label, const QString& prompt, const QString& text,
                                         QWidget* parent)
    : SettingsFieldWidget(Look{13, 7, 10, 10}, label, prompt, text, parent) {}

SettingsFieldWidget::SettingsFieldWidget(const Look& look, const QString& label, const QString& prompt,
                                         const QString& text, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), cornerRadius_(look.cornerRadius) {
  setFixedHeight(28);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(look.leading, 0, look.trailing, 0);
  row->addWidget(edit_);
  edit_->setFrame(false);
  edit_->setFont(HouseFont::font(look.fontSize));
  edit_->setPlaceholderText(prompt);
  edit_->setAccessibleName(label);
  edit_->setText(text);
  applyColours();
}

void SettingsFieldWidget::applyColours() {
  const Appearance a = appearanceOf(this);
  QPalette palette = edit_->palette();
  const QColor ink = UnlockSettingsPalette::ink().resolve(a), prompt = UnlockSettingsPalette::inkTertiary().resolve(a);
  // Setting an unchanged palette would still repaint the field at every paint.
  if (palette.color(QPalette::Text) == ink && palette.color(QPalette::PlaceholderText) == prompt &&
      palette.color(QPalette::Base) == Qt::transparent)
    return;
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, ink);
  palette.setColor(QPalette::PlaceholderText, prompt);
  edit_->setPalette(palette);
}

void SettingsFieldWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::StyleChange)
    applyColours();
  QWidget::changeEvent(event);
}

void SettingsFieldWidget::paintEvent(QPaintEvent*) {
  applyColours();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(HouseShape::rounded(cornerRadius_).path(QRectF(rect())),
             UnlockSettingsPalette::fieldFill().resolve(appearanceOf(this)));
}

SettingsSearchField::SettingsSearchField(const QString& prompt, QWidget* parent)
    : SettingsFieldWidget(Look{12.5, 8, searchInset + int(std::ceil(searchSymbolSide)) + searchGap, searchInset},
                          prompt, prompt, QString(), parent) {
  connect(lineEdit(), &QLineEdit::textChanged, this, &SettingsSearchField::textChanged);
}

QString SettingsSearchField::text() const { return lineEdit()->text(); }

void SettingsSearchField::setText(const QString& text) {
  if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void SettingsSearchField::paintEvent(QPaintEvent* event) {
  SettingsFieldWidget::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  Symbols::draw(p, QStringLiteral("magnifyingglass"),
                QRectF(searchInset, (height() - searchSymbolSide) / 2, searchSymbolSide, searchSymbolSide),
                UnlockSettingsPalette::inkTertiary().resolve(appearanceOf(this)), 1.4);
}

SettingsMoreButton::SettingsMoreButton(const QString& accessibleName, QWidget* parent) : QToolButton(parent) {
  setPopupMode(QToolButton::InstantPopup);
  setAccessibleName(accessibleName);
  // It carries a face's name as typed: never read as markup.
  setToolTip(Qt::convertFromPlainText(accessibleName));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(30, 30);
}

void SettingsMoreButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) p.setOpacity(0.72);
  Symbols::draw(p, QStringLiteral("ellipsis"), QRectF(8, 8, 14, 14),
                UnlockSettingsPalette::inkSecondary().resolve(appearanceOf(this)), 1.4);
}

SettingsRowWidget::SettingsRowWidget(const QString& title, const std::optional<QString>& detail,
                                     const std::optional<QString>& symbol, SettingsTint tint, bool bold,
                                     QWidget* parent)
    : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 8, 0, 8);
  row_->setSpacing(12);
  setMinimumHeight(44);
  if (symbol) row_->addWidget(new SettingsSymbolCircle(*symbol, tint), 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  column->setContentsMargins(0, 0, 0, 0);
  title_ = new SettingsText(title, HouseFont::font(13, bold ? HouseWeight::semibold : HouseWeight::regular),
                            UnlockSettingsPalette::ink());
  column->addWidget(title_);
  if (detail) {
    detail_ = new SettingsText(*detail, HouseFont::font(11.5), UnlockSettingsPalette::inkTertiary());
    detail_->setExtraLineSpacing(1.5);
    column->addWidget(detail_);
  }
  auto* textHolder = new QWidget();
  textHolder->setLayout(column);
  textHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row_->addWidget(textHolder, 1, Qt::AlignVCenter);
  setAccessibleName(title);
}

void SettingsRowWidget::addTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

void SettingsRowWidget::setClicked(std::function<void()> clicked) {
  clicked_ = std::move(clicked);
  if (clicked_) setCursor(Qt::PointingHandCursor);
}

void SettingsRowWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (clicked_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    auto action = clicked_;
    action();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

UnlockMarkTile::UnlockMarkTile(double size, QWidget* parent) : QWidget(parent), size_(size) {
  const int s = static_cast<int>(std::ceil(size));
  setFixedSize(s, s);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString UnlockMarkTile::appIconPath() {
  return QCoreApplication::applicationDirPath() +
         QStringLiteral("/../share/icons/hicolor/scalable/apps/app.kelpmarrows.unlock.svg");
}

bool UnlockMarkTile::hasAppIcon() {
  static const bool has = QFileInfo(appIconPath()).isFile();
  return has;
}

void UnlockMarkTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (hasAppIcon()) {
    QSvgRenderer icon(appIconPath());
    if (icon.isValid()) {
      // Reaches 9 % past the frame on every side; the layout reserves only the frame.
      const double big = 1.18 * size_;
      icon.render(&p, QRectF((size_ - big) / 2, (size_ - big) / 2, big, big));
      return;
    }
  }
  // Not installed (a build run in place): the same mark, drawn.
  QuorvaleMark::paintAppTile(p, QRectF(0, 0, size_, size_), devicePixelRatioF());
}

}  // namespace quorvale
