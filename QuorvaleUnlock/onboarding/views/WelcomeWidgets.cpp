#include "QuorvaleUnlock/onboarding/views/WelcomeWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/QuorvaleMark.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleUnlock/overlay/CoilGlyph.h"

namespace quorvale {

namespace P = UnlockWelcomePalette;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QColor at(QColor colour, double opacity) {
  colour.setAlphaF(float(colour.alphaF() * opacity));
  return colour;
}

void roundedFill(QPainter& p, const QRectF& rect, double radius, const QColor& fill) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(rect, radius, radius);
}

void roundedStroke(QPainter& p, const QRectF& rect, double radius, const QColor& colour, double width) {
  const double half = width / 2;
  p.setPen(QPen(colour, width));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
}

// A soft shadow: stacked translucent shapes, widest and faintest outside.
void softShadow(QPainter& p, const QRectF& rect, double radius, QColor colour, double opacity, double blur,
                double down) {
  p.setPen(Qt::NoPen);
  const int steps = 6;
  for (int i = steps; i >= 1; --i) {
    const double grow = blur * i / steps * 0.6;
    p.setBrush(at(colour, opacity / steps * 1.4));
    p.drawRoundedRect(rect.translated(0, down).adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
  }
}

// Some desktop themes make Return press the focused button; on these pages it is the page's.
bool isReturn(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

QPainterPath roundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

double wrappedHeight(const QString& text, const QFont& font, double width, double extra = 0) {
  return HouseFont::wrappedText(text, font, width, extra);
}

void drawWrapped(QPainter& p, const QString& text, const QFont& font, const QRectF& box, double extra = 0) {
  HouseFont::wrappedText(text, font, box.width(), extra, &p, box.topLeft());
}

}  // namespace

const DynamicColour& welcomeTintColour(WelcomeTint tint) {
  switch (tint) {
    case WelcomeTint::teal:
      return P::stepTeal();
    case WelcomeTint::indigo:
      return P::stepIndigo();
    case WelcomeTint::faint:
      return P::inkFaint();
    case WelcomeTint::accent:
      break;
  }
  return P::accent();
}

// Button.

HouseButtonStyle welcomeButtonStyle(WelcomeButtonKind kind) {
  switch (kind) {
    case WelcomeButtonKind::primary:
      return HouseButtonStyle::welcomePrimary();
    case WelcomeButtonKind::plain:
      return HouseButtonStyle::welcomePlain();
    case WelcomeButtonKind::ghost:
      return HouseButtonStyle::welcomeGhost();
  }
  return HouseButtonStyle::welcomePrimary();
}

UnlockWelcomeButton::UnlockWelcomeButton(WelcomeButtonDescription description, QWidget* parent)
    : HouseButton(QString(), welcomeButtonStyle(description.kind), parent) {
  setDescription(description);
}

void UnlockWelcomeButton::keyPressEvent(QKeyEvent* event) {
  if (isReturn(event)) {
    event->ignore();
    return;
  }
  HouseButton::keyPressEvent(event);
}

void UnlockWelcomeButton::setDescription(const WelcomeButtonDescription& description) {
  description_ = description;
  setButtonStyle(welcomeButtonStyle(description.kind));
  setText(qtext(description.title));
  setAccessibleName(text());
  setSymbol(qtext(description.symbol));
  setEnabled(description.enabled);
  updateGeometry();
  update();
}

// Label.

WelcomeLabel::WelcomeLabel(const QString& text, double size, HouseWeight weight, const DynamicColour& colour,
                           QWidget* parent)
    : QLabel(text, parent), colour_(&colour) {
  setFont(HouseFont::font(size, weight));
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void WelcomeLabel::setColour(const DynamicColour& colour) {
  colour_ = &colour;
  update();
}

void WelcomeLabel::setWrappedText(const QString& text) {
  setText(text);
  if (maximumWidth() < QWIDGETSIZE_MAX) setFixedHeight(heightForWidth(maximumWidth()));
}

void WelcomeLabel::paintEvent(QPaintEvent* event) {
  const QColor colour = colour_->resolve(this);
  if (palette().color(QPalette::WindowText) != colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
  }
  QLabel::paintEvent(event);
}

// Spinner.

int WelcomeSpinner::phaseAt(double elapsed) {
  return static_cast<int>(std::floor(std::max(0.0, elapsed) / stepSeconds)) % 12;
}

WelcomeSpinner::WelcomeSpinner(double size, QWidget* parent) : QWidget(parent), size_(size), pulse_(this) {
  setFixedSize(int(size), int(size));
}

void WelcomeSpinner::showEvent(QShowEvent*) { pulse_.start(); }
void WelcomeSpinner::hideEvent(QHideEvent*) { pulse_.stop(); }

void WelcomeSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const QColor base = P::inkTertiary().resolve(this);
  for (int i = 0; i < 12; ++i) {
    p.save();
    p.translate(centre);
    p.rotate(i * 30.0);
    const int age = (phase() - i + 12) % 12;
    p.setPen(QPen(at(base, 1.0 - age / 13.0), std::max(1.5, size_ / 9), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -size_ * 0.26), QPointF(0, -size_ * 0.46));
    p.restore();
  }
}

// Status.

UnlockWelcomeStatus::UnlockWelcomeStatus(QWidget* parent) : QWidget(parent), spinner_(new WelcomeSpinner(12, this)) {
  spinner_->hide();
  setFixedHeight(30);
}

void UnlockWelcomeStatus::setLine(const WelcomeLineDescription& line) {
  line_ = line;
  spinner_->setVisible(line.waiting);
  setAccessibleName(qtext(line.text));
  updateGeometry();
  update();
}

QSize UnlockWelcomeStatus::sizeHint() const {
  const QFontMetricsF metrics(HouseFont::font(12.5, line_.ok ? HouseWeight::medium : HouseWeight::regular));
  double width = 28 + metrics.horizontalAdvance(qtext(line_.text));
  if (line_.ok) width += 12 + 7;
  if (line_.waiting) width += 12 + 7;
  return {int(std::ceil(width)), 30};
}

void UnlockWelcomeStatus::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule = QRectF(rect());
  roundedFill(p, capsule, 15, line_.ok ? P::successFill().resolve(this) : at(P::quietFill().resolve(this), 0.82));
  const QColor foreground = line_.ok ? P::successText().resolve(this) : P::inkSecondary().resolve(this);
  double x = 14;
  if (line_.ok) {
    Symbols::draw(p, QStringLiteral("checkmark"), QRectF(x, 9, 12, 12), foreground, 1.6);
    x += 12 + 7;
  }
  if (line_.waiting) {
    spinner_->move(int(x), 9);
    x += 12 + 7;
  }
  p.setFont(HouseFont::font(12.5, line_.ok ? HouseWeight::medium : HouseWeight::regular));
  p.setPen(foreground);
  p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, qtext(line_.text));
}

// Card box.

UnlockWelcomeCardBox::UnlockWelcomeCardBox(double width, QWidget* parent) : QWidget(parent) {
  setFixedWidth(int(width + 2 * sideShadow));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(sideShadow), 0, int(sideShadow), int(bottomShadow));
  column->setSpacing(0);
}

QRectF UnlockWelcomeCardBox::boxRect() const {
  return QRectF(rect()).adjusted(sideShadow, 0, -sideShadow, -bottomShadow);
}

void UnlockWelcomeCardBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = boxRect();
  softShadow(p, box, 14, P::boxShadow().resolve(this), 0.08, 10, 6);
  roundedFill(p, box, 14, P::boxFill().resolve(this));
  roundedStroke(p, box, 14, P::boxStroke().resolve(this), 0.5);
}

// Card row.

UnlockCardRow::UnlockCardRow(WelcomeRowDescription row, QWidget* parent) : QAbstractButton(parent) {
  // A click does not take the keyboard: Return after a click still goes to the page.
  setFocusPolicy(Qt::TabFocus);
  setRow(row);
}

void UnlockCardRow::keyPressEvent(QKeyEvent* event) {
  if (isReturn(event)) {
    event->ignore();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void UnlockCardRow::setRow(const WelcomeRowDescription& row) {
  row_ = row;
  setCheckable(false);
  setEnabled(row.action != WelcomeAction::none);
  setAccessibleName(qtext(row.title + ", " + row.detail));
  updateGeometry();
  update();
}

int UnlockCardRow::heightForWidth(int width) const {
  const double textWidth = width - 24 - 30 - 11 - (row_.ticked ? 20 + 11 : 0);
  const double title = QFontMetricsF(HouseFont::font(13, HouseWeight::medium)).height();
  const double detail = wrappedHeight(qtext(row_.detail), HouseFont::font(11.5), std::max(40.0, textWidth));
  return int(std::ceil(std::max(58.0, title + 1 + detail + 16)));
}

void UnlockCardRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) p.setOpacity(UnlockWelcomeButton::pressedOpacity);
  const QRectF all = QRectF(rect());
  if (row_.ticked && *row_.ticked) {
    p.fillRect(all, at(P::accent().resolve(this), 0.05));
  }
  if (!row_.first) p.fillRect(QRectF(0, 0, width(), 0.5), P::hairline().resolve(this));
  const QRectF tile(12, (height() - 30) / 2.0, 30, 30);
  roundedFill(p, tile, 8, welcomeTintColour(row_.tint).resolve(this));
  Symbols::draw(p, qtext(row_.symbol), tile.adjusted(8.5, 8.5, -8.5, -8.5), House::onAccent().resolve(this), 1.3);
  const double right = width() - 12 - (row_.ticked ? 20 + 11 : 0);
  const double x = tile.right() + 11;
  const QFont titleFont = HouseFont::font(13, HouseWeight::medium);
  const QFont detailFont = HouseFont::font(11.5);
  const double titleHeight = QFontMetricsF(titleFont).height();
  const double detailHeight = wrappedHeight(qtext(row_.detail), detailFont, right - x);
  const double top = (height() - titleHeight - 1 - detailHeight) / 2;
  p.setFont(titleFont);
  p.setPen(P::ink().resolve(this));
  p.drawText(QRectF(x, top, right - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, qtext(row_.title));
  p.setFont(detailFont);
  p.setPen(P::inkTertiary().resolve(this));
  drawWrapped(p, qtext(row_.detail), detailFont, QRectF(x, top + titleHeight + 1, right - x, detailHeight));
  if (row_.ticked) paintTickBox(p, QRectF(width() - 12 - 20, (height() - 20) / 2.0, 20, 20), *row_.ticked, this);
  if (hasFocus()) paintFocusRing(p, roundedPath(all.adjusted(1, 1, -1, -1), 10));
}

// Notice line.

NoticeLine::NoticeLine(WelcomeNoticeDescription notice, QWidget* parent) : QWidget(parent), notice_(std::move(notice)) {
  setAccessibleName(qtext(notice_.title + ", " + notice_.detail));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int NoticeLine::heightForWidth(int width) const {
  const double textWidth = width - 28 - 20 - 11;
  const double title = QFontMetricsF(HouseFont::font(13, HouseWeight::semibold)).height();
  const double detail = wrappedHeight(qtext(notice_.detail), HouseFont::font(12), std::max(40.0, textWidth), 1.5);
  return int(std::ceil(9 + title + 2 + detail + 9));
}

void NoticeLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!notice_.first) p.fillRect(QRectF(14, 0, width() - 28, 0.5), P::hairline().resolve(this));
  Symbols::draw(p, qtext(notice_.symbol), QRectF(14 + 3.5, 9 + 2.5, 13, 13), P::accent().resolve(this), 1.3);
  const double x = 14 + 20 + 11;
  const double right = width() - 14;
  const QFont titleFont = HouseFont::font(13, HouseWeight::semibold);
  const double titleHeight = QFontMetricsF(titleFont).height();
  p.setFont(titleFont);
  p.setPen(P::ink().resolve(this));
  p.drawText(QRectF(x, 9, right - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, qtext(notice_.title));
  p.setPen(P::inkTertiary().resolve(this));
  const QFont detailFont = HouseFont::font(12);
  drawWrapped(p, qtext(notice_.detail), detailFont, QRectF(x, 9 + titleHeight + 2, right - x, height()), 1.5);
}

// Tick box and switch.

void paintTickBox(QPainter& p, const QRectF& box, bool selected, const QWidget* source) {
  if (selected) {
    roundedFill(p, box, 6, P::accent().resolve(source));
    Symbols::draw(p, QStringLiteral("checkmark"), box.adjusted(4.5, 4.5, -4.5, -4.5), House::onAccent().resolve(source),
                  1.8);
  } else {
    roundedStroke(p, box, 6, P::inkFaint().resolve(source), 1.2);
  }
}

void paintMockSwitch(QPainter& p, const QRectF& track, bool on, const QWidget* source) {
  const QColor off = P::toggleOff().resolve(source);
  roundedFill(p, track, track.height() / 2, on ? P::accent().resolve(source) : off);
  const double knob = 18;
  const double x = on ? track.right() - 2 - knob : track.left() + 2;
  const QRectF circle(x, track.top() + 2, knob, knob);
  p.setBrush(P::toggleKnobShadow().resolve(source));
  p.drawEllipse(circle.translated(0, 1));
  p.setBrush(House::knob().resolve(source));
  p.drawEllipse(circle);
}

// Acknowledgement.

WelcomeAcknowledgement::WelcomeAcknowledgement(WelcomeAcknowledgementDescription description, QWidget* parent)
    : QAbstractButton(parent) {
  setFixedSize(420, 44);
  // A click does not take the keyboard: Return after a click still goes to the page.
  setFocusPolicy(Qt::TabFocus);
  setDescription(description);
}

void WelcomeAcknowledgement::keyPressEvent(QKeyEvent* event) {
  if (isReturn(event)) {
    event->ignore();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void WelcomeAcknowledgement::setDescription(const WelcomeAcknowledgementDescription& description) {
  description_ = description;
  setCheckable(true);
  setChecked(description.ticked);
  setText(qtext(description.text));
  setAccessibleName(text());
  update();
}

void WelcomeAcknowledgement::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) p.setOpacity(UnlockWelcomeButton::pressedOpacity);
  const QRectF box = QRectF(rect());
  const bool ticked = description_.ticked;
  roundedFill(p, box, 12, ticked ? P::accentTint().resolve(this) : P::boxFill().resolve(this));
  roundedStroke(p, box, 12, ticked ? at(P::accent().resolve(this), 0.35) : P::boxStroke().resolve(this), 0.5);
  paintTickBox(p, QRectF(14, 12, 20, 20), ticked, this);
  p.setFont(HouseFont::font(13, HouseWeight::semibold));
  p.setPen(P::ink().resolve(this));
  p.drawText(QRectF(14 + 20 + 10, 0, width() - 58, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  if (hasFocus()) paintFocusRing(p, roundedPath(box, 12));
}

// Settings picture.

SettingsPicture::SettingsPicture(WelcomePictureDescription picture, QWidget* parent)
    : QWidget(parent), allow_(new HouseButton(QString(), HouseButtonStyle::welcomeAllow(), this)) {
  setFixedSize(sizeHint());
  setPicture(picture);
}

QRectF SettingsPicture::cardRect() const { return QRectF(12, 0, 420, 90); }

void SettingsPicture::setPicture(const WelcomePictureDescription& picture) {
  picture_ = picture;
  allow_->setText(qtext(picture.allowTitle));
  allow_->setAccessibleName(allow_->text());
  allow_->setVisible(!picture.allowed);
  setAccessibleName(qtext(picture.accessibleLabel));
  resizeEvent(nullptr);
  update();
}

void SettingsPicture::resizeEvent(QResizeEvent*) {
  const QSize size = allow_->sizeHint();
  const QRectF card = cardRect();
  allow_->setGeometry(int(card.right() - 14 - size.width()), int(card.top() + 40 + (50 - size.height()) / 2.0),
                      size.width(), size.height());
}

void SettingsPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  softShadow(p, card, 14, P::boxShadow().resolve(this), 0.10, 12, 8);
  QPainterPath clip;
  clip.addRoundedRect(card, 14, 14);
  p.save();
  p.setClipPath(clip);
  p.fillRect(card, P::boxFill().resolve(this));
  const QRectF header(card.left(), card.top(), card.width(), 40);
  p.fillRect(header, P::pictureHeader().resolve(this));
  p.fillRect(QRectF(header.left(), header.bottom() - 0.5, header.width(), 0.5), P::hairline().resolve(this));
  const QRectF tile(header.left() + 14, header.top() + 10, 20, 20);
  roundedFill(p, tile, 5, P::accent().resolve(this));
  Symbols::draw(p, qtext(picture_.symbol), tile.adjusted(4.5, 4.5, -4.5, -4.5), House::onAccent().resolve(this), 1.3);
  p.setFont(HouseFont::font(13, HouseWeight::semibold));
  p.setPen(P::ink().resolve(this));
  p.drawText(QRectF(tile.right() + 8, header.top(), header.width() - 60, 40), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(p.font()).elidedText(qtext(picture_.title), Qt::ElideRight, header.width() - 60));
  const QRectF row(card.left(), header.bottom(), card.width(), 50);
  if (picture_.highlighted) p.fillRect(row, at(P::accent().resolve(this), 0.06));
  const QRectF mark(row.left() + 14, row.top() + 13, 24, 24);
  roundedFill(p, mark, 6, P::accent().resolve(this));
  p.save();
  p.translate(mark.topLeft());
  const auto& glyph = QuorvaleMark::glyph();
  p.setPen(QPen(House::onAccent().resolve(this), 1.2));
  p.setBrush(Qt::NoBrush);
  glyph.render(&p, QRectF(3, 3, 18, 18), 18 / std::max(1.0, glyph.bounds.width()));
  p.restore();
  p.setFont(HouseFont::font(13, HouseWeight::semibold));
  p.setPen(P::ink().resolve(this));
  p.drawText(QRectF(mark.right() + 10, row.top(), 200, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromUtf8(welcomeProductName));
  if (picture_.allowed) paintMockSwitch(p, QRectF(row.right() - 14 - 38, row.top() + 14, 38, 22), true, this);
  p.restore();
  roundedStroke(p, card, 14, P::boxStroke().resolve(this), 0.5);
}

// Field card.

FieldCard::FieldCard(WelcomeFieldDescription field, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), hold_(edit_, this), spinner_(new WelcomeSpinner(14, this)) {
  setFixedSize(sizeHint());
  edit_->setFrame(false);
  edit_->setFont(HouseFont::font(14));
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  edit_->installEventFilter(this);
  edit_->setGeometry(int(22 + 12 + 12 + 8), int(10 + (38 - 24) / 2.0), 420 - 12 - 12 - 8 - 12 - 24, 24);
  spinner_->move(int(22 + 420 - 12 - 14), int(10 + 12));
  spinner_->hide();
  setField(field);
}

void FieldCard::setField(const WelcomeFieldDescription& field) {
  field_ = field;
  edit_->setPlaceholderText(qtext(field.placeholder));
  edit_->setEchoMode(field.secure ? QLineEdit::Password : QLineEdit::Normal);
  // While a password is checked the card holds the keyboard, so that a second Return presses nothing
  // (the next button is Back), and a wrong password is simply typed again.
  hold_.setInputEnabled(field.enabled);
  edit_->setAccessibleName(edit_->placeholderText());
  spinner_->setVisible(field.mark == WelcomeFieldDescription::Mark::spinner);
  update();
}

bool FieldCard::focusRing() const { return edit_->hasFocus(); }

bool FieldCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void FieldCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The card box around it, then the field's own rounded well.
  const QRectF box(12, 0, 420 + 20, 38 + 20);
  softShadow(p, box, 14, P::boxShadow().resolve(this), 0.08, 10, 6);
  roundedFill(p, box, 14, P::boxFill().resolve(this));
  roundedStroke(p, box, 14, P::boxStroke().resolve(this), 0.5);
  const QRectF well = box.adjusted(10, 10, -10, -10);
  roundedFill(p, well, 10, P::fieldFill().resolve(this));
  if (focusRing()) {
    roundedStroke(p, well, 10, at(P::accent().resolve(this), 0.55), 1.5);
  } else {
    roundedStroke(p, well, 10, P::hairline().resolve(this), 0.5);
  }
  Symbols::draw(p, qtext(field_.symbol), QRectF(well.left() + 12, well.center().y() - 6, 12, 12),
                P::inkTertiary().resolve(this), 1.3);
  const QRectF mark(well.right() - 12 - 16, well.center().y() - 8, 16, 16);
  if (field_.mark == WelcomeFieldDescription::Mark::cross) {
    Symbols::draw(p, QStringLiteral("xmark.circle.fill"), mark, P::warning().resolve(this));
  } else if (field_.mark == WelcomeFieldDescription::Mark::tick) {
    Symbols::draw(p, QStringLiteral("checkmark.circle.fill"), mark, P::success().resolve(this));
  }
}

// Header.

WelcomeHeaderView::WelcomeHeaderView(WelcomeHeader header, bool reduceMotion, QWidget* parent)
    : QWidget(parent), header_(header) {
  setFixedSize(sizeHint());
  if (header == WelcomeHeader::coilBadge) {
    auto* glyph = new CoilGlyph(IslandLook::success(), reduceMotion, P::coilBlue(), std::nullopt, this);
    glyph->setGeometry(13, 13, 46, 46);
  }
}

QSize WelcomeHeaderView::sizeHint() const {
  switch (header_) {
    case WelcomeHeader::mark:
      return {80, 80};
    case WelcomeHeader::coilBadge:
      return {72, 72};
    case WelcomeHeader::personBadge:
    case WelcomeHeader::keyBadge:
      return {64, 64};
    default:
      return {0, 0};
  }
}

void WelcomeHeaderView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF all = QRectF(rect());
  switch (header_) {
    case WelcomeHeader::mark: {
      softShadow(p, all.adjusted(6, 6, -6, -6), 18, P::boxShadow().resolve(this), 0.16, 10, 5);
      QuorvaleMark::paintAppTile(p, all.adjusted(2, 2, -2, -2), devicePixelRatioF());
      break;
    }
    case WelcomeHeader::coilBadge:
    case WelcomeHeader::personBadge:
    case WelcomeHeader::keyBadge: {
      p.setPen(Qt::NoPen);
      p.setBrush(P::accentTint().resolve(this));
      p.drawEllipse(all);
      if (header_ == WelcomeHeader::coilBadge) break;
      const double size = header_ == WelcomeHeader::personBadge ? 28 : 26;
      Symbols::draw(
          p, header_ == WelcomeHeader::personBadge ? QStringLiteral("person.crop.circle") : QStringLiteral("key.fill"),
          QRectF(all.center().x() - size / 2, all.center().y() - size / 2, size, size), P::accent().resolve(this),
          1.15);
      break;
    }
    default:
      break;
  }
}

// Key caps.

KeyCapsLine::KeyCapsLine(std::vector<std::string> keys, std::string text, QWidget* parent)
    : QWidget(parent), keys_(std::move(keys)), text_(std::move(text)) {
  setFixedSize(sizeHint());
  std::string spoken;
  for (const auto& key : keys_) spoken += key + " ";
  setAccessibleName(qtext(spoken + text_));
}

QSize KeyCapsLine::sizeHint() const {
  const QFontMetricsF keyMetrics(HouseFont::font(11.5, HouseWeight::semibold));
  double width = 0;
  for (const auto& key : keys_) width += std::max(22.0, keyMetrics.horizontalAdvance(qtext(key)) + 12) + 6;
  width += QFontMetricsF(HouseFont::font(12)).horizontalAdvance(qtext(text_));
  return {int(std::ceil(width)) + 2, 24};
}

void KeyCapsLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont keyFont = HouseFont::font(11.5, HouseWeight::semibold);
  const QFontMetricsF keyMetrics(keyFont);
  double x = 0;
  for (const auto& key : keys_) {
    const double width = std::max(22.0, keyMetrics.horizontalAdvance(qtext(key)) + 12);
    const QRectF cap(x, 0, width, 22);
    roundedFill(p, cap.translated(0, 1), 6, P::keyCapShadow().resolve(this));
    roundedFill(p, cap, 6, P::boxFill().resolve(this));
    roundedStroke(p, cap, 6, P::keyCapStroke().resolve(this), 0.5);
    p.setFont(keyFont);
    p.setPen(P::inkSecondary().resolve(this));
    p.drawText(cap, Qt::AlignCenter, qtext(key));
    x += width + 6;
  }
  p.setFont(HouseFont::font(12));
  p.setPen(P::inkTertiary().resolve(this));
  p.drawText(QRectF(x, 0, width() - x, 22), Qt::AlignLeft | Qt::AlignVCenter, qtext(text_));
}

// Card surface.

UnlockWelcomeCard::UnlockWelcomeCard(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UnlockWelcomeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF all = QRectF(rect());
  roundedFill(p, all, 22, P::card().resolve(this));
  roundedStroke(p, all, 22, P::cardRim().resolve(this), 0.5);
}

// Dots.

WelcomeDots::WelcomeDots(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void WelcomeDots::setDots(int count, int index, const std::string& label) {
  count_ = count;
  index_ = index;
  setAccessibleName(qtext(label));
  setFixedSize(sizeHint());
  // One step is no sequence (the update window): a lone dot would only puzzle.
  setVisible(count > 1);
  update();
}

QSize WelcomeDots::sizeHint() const {
  if (count_ <= 0) return {0, 6};
  return {18 + (count_ - 1) * 6 + (count_ - 1) * 6, 6};
}

void WelcomeDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  double x = 0;
  for (int i = 0; i < count_; ++i) {
    const double width = i == index_ ? 18 : 6;
    const QColor fill = i == index_  ? P::ink().resolve(this)
                        : i < index_ ? P::dotPassed().resolve(this)
                                     : P::dotAhead().resolve(this);
    roundedFill(p, QRectF(x, 0, width, 6), 3, fill);
    x += width + 6;
  }
}

}  // namespace quorvale
