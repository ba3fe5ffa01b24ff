#include "QuorvaleKit/windows/HouseSettings.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleKit/windows/HouseWelcome.h"
#include "QuorvaleKit/windows/HouseWindowButtons.h"

namespace quorvale {

namespace {

// A lifted module's shadow falls below the module; drawn by an effect, it may reach past the
// widget's own rectangle instead of being cut off at its edge.
void liftShadow(QWidget* widget, bool on) {
  auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
  if (!on) {
    if (effect) effect->setEnabled(false);
    return;
  }
  if (!effect) {
    effect = new QGraphicsDropShadowEffect(widget);
    effect->setBlurRadius(16);  // Qt's radius is the whole blur's reach: twice the module's
    effect->setOffset(0, 6);
    widget->setGraphicsEffect(effect);
  }
  effect->setEnabled(true);
}

// The shadow's colour follows the appearance the widget is drawn in.
void tintLiftShadow(QWidget* widget, Appearance appearance) {
  auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
  if (!effect || !effect->isEnabled()) return;
  const QColor colour = House::moduleShadow().resolve(appearance);
  if (effect->color() != colour) effect->setColor(colour);
}

}  // namespace

namespace {

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
  return c;
}

}  // namespace

void paintWindowGlass(QPainter& p, const QRectF& rect, double radius, Appearance a) {
  const QPainterPath shape = continuousRoundedRect(rect, radius);
  p.fillPath(shape, House::glassTint().resolve(a));
  p.fillPath(shape, House::glassFill().resolve(a));
}

void paintWindowRim(QPainter& p, const QRectF& rect, double radius, Appearance a) {
  const HouseShape shape = HouseShape::rounded(radius);
  TopEdgeHighlight::paint(p, shape, rect, House::glassHighlight().resolve(a));
  strokeBorder(p, shape, rect, House::glassRim().resolve(a), 0.5);
}

HouseWindowGlass::HouseWindowGlass(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseWindowGlass::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintWindowGlass(p, QRectF(rect()), cornerRadius_, appearanceOf(this));
}

HouseWindowRim::HouseWindowRim(double cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseWindowRim::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintWindowRim(p, QRectF(rect()), cornerRadius_, appearanceOf(this));
}

HouseSettingsWindow::HouseSettingsWindow(const QString& toolbarIdentifier, const QSize& contentSize, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      toolbarIdentifier_(toolbarIdentifier),
      glass_(new HouseWindowGlass(cornerRadius, this)),
      rim_(new HouseWindowRim(cornerRadius, this)),
      close_(makeWindowButton(WindowButtonLayout::Button::close, this)),
      minimise_(makeWindowButton(WindowButtonLayout::Button::minimise, this)),
      zoom_(makeWindowButton(WindowButtonLayout::Button::maximise, this)),
      buttonLayout_(WindowButtonLayout::desktop()) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  resize(contentSize);
  connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
  connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  connect(zoom_, &QAbstractButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
}

void HouseSettingsWindow::setContentWidget(QWidget* content) {
  if (content_ && content_ != content) content_->deleteLater();
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->setGeometry(rect());
    content_->show();
  }
  // Buttons over the content, the rim over everything.
  close_->raise();
  minimise_->raise();
  zoom_->raise();
  rim_->raise();
}

void HouseSettingsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  glass_->setGeometry(rect());
  rim_->setGeometry(rect());
  if (content_) content_->setGeometry(rect());
  placeWindowButtons();
  rim_->raise();
}

void HouseSettingsWindow::setButtonLayout(const WindowButtonLayout& layout) {
  buttonLayout_ = layout;
  placeWindowButtons();
}

void HouseSettingsWindow::placeWindowButtons() {
  using Button = WindowButtonLayout::Button;
  std::vector<Button> shown;
  for (auto* button : {close_, minimise_, zoom_}) {
    if (!button->isHidden()) shown.push_back(windowButtonKind(button));
  }
  const int y = static_cast<int>((titleAreaHeight - windowButtonSize) / 2);
  // Buttons the layout leaves out are hidden behind nothing: they are simply not placed.
  for (auto* button : {close_, minimise_, zoom_}) button->move(-100, y);
  for (const auto& placed : buttonLayout_.place(shown, width(), windowButtonSize, 20, 24)) {
    QAbstractButton* button = placed.button == Button::close      ? close_
                              : placed.button == Button::minimise ? minimise_
                                                                  : zoom_;
    button->move(static_cast<int>(placed.x), y);
  }
}

Qt::Edges HouseSettingsWindow::edgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  if (pos.x() < resizeBorder) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - resizeBorder) edges |= Qt::RightEdge;
  if (pos.y() < resizeBorder) edges |= Qt::TopEdge;
  if (pos.y() >= height() - resizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

void HouseSettingsWindow::mousePressEvent(QMouseEvent* event) {
  // Presses no control took: the edges resize, the rest of the background moves the window.
  if (event->button() == Qt::LeftButton && windowHandle()) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (edges)
      windowHandle()->startSystemResize(edges);
    else
      windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void HouseSettingsWindow::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges e = edgesAt(event->position().toPoint());
  if (e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge))
    setCursor(Qt::SizeFDiagCursor);
  else if (e == (Qt::RightEdge | Qt::TopEdge) || e == (Qt::LeftEdge | Qt::BottomEdge))
    setCursor(Qt::SizeBDiagCursor);
  else if (e & (Qt::LeftEdge | Qt::RightEdge))
    setCursor(Qt::SizeHorCursor);
  else if (e & (Qt::TopEdge | Qt::BottomEdge))
    setCursor(Qt::SizeVerCursor);
  else
    unsetCursor();
  QWidget::mouseMoveEvent(event);
}

const DynamicColour& colourTileOffGrey() { return House::tileOff(); }

ColourTile::ColourTile(const QString& symbol, const QColor& colour, double size, bool isOn, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour), size_(size), isOn_(isOn) {
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Decoration only: assistive tools skip it.
  setAccessibleName(QString());
  setFocusPolicy(Qt::NoFocus);
}

void ColourTile::setOn(bool on) {
  isOn_ = on;
  update();
}

QColor ColourTile::fill(Appearance appearance) const {
  return isOn_ ? colour_ : colourTileOffGrey().resolve(appearance);
}

void ColourTile::paint(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& fill) {
  const double size = rect.width();
  const HouseShape shape = HouseShape::rounded(ColourTileGeometry::cornerRadius(size));
  p.fillPath(shape.path(rect), fill);
  const double s = ColourTileGeometry::symbolSize(size);
  Symbols::draw(p, symbol, QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s),
                House::onAccent().light(), 1.3);
  TopEdgeHighlight::paint(p, shape, rect, House::iconHighlight().light());
}

void ColourTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p, QRectF(0, 0, size_, size_), symbol_, fill(appearanceOf(this)));
}

ColourSidebarItem::ColourSidebarItem(const QString& title, const QString& symbol, const QColor& colour, bool selected,
                                     QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      colour_(colour),
      selected_(selected),
      selection_(selected ? 1 : 0, this),
      hover_(0, this) {
  setText(title);
  setAccessibleName(title);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setFixedHeight(static_cast<int>(rowHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCheckable(false);
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  liftShadow(this, selected);
  connect(this, &QAbstractButton::clicked, this, &ColourSidebarItem::chosen);
}

void ColourSidebarItem::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  selection_.animateTo(selected ? 1 : 0, QuorvaleMotion::standard());
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  liftShadow(this, selected);
  update();
}

QRectF ColourSidebarItem::titleRect() const {
  const double left = 6 + 28 + 10;
  return {left, 0, std::max(width() - left - 10, 0.0), rowHeight};
}

void ColourSidebarItem::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  hover_.animateTo(1, QuorvaleMotion::quick());
}

void ColourSidebarItem::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  hover_.animateTo(0, QuorvaleMotion::quick());
}

bool ColourSidebarItem::hitButton(const QPoint& pos) const {
  return continuousRoundedRect(QRectF(rect()), 14).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ColourSidebarItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF body(rect());
  const double sel = std::clamp(selection_.value(), 0.0, 1.0);
  const double hov = std::clamp(hover_.value(), 0.0, 1.0) * (1 - sel);
  if (hov > 0) p.fillPath(continuousRoundedRect(body, 14), withAlpha(House::hoverFill().resolve(a), hov));
  if (sel > 0) {
    p.save();
    p.setOpacity(sel);
    tintLiftShadow(this, a);
    HouseModule::paint(p, HouseShape::rounded(14), body, false, false, false, a);
    p.restore();
  }
  const QRectF icon = iconRect();
  QPainterPath circle;
  circle.addEllipse(icon);
  p.fillPath(circle, colour_);
  Symbols::draw(p, symbol_, icon.adjusted(7.5, 7.5, -7.5, -7.5), House::onAccent().resolve(a), 1.3);
  TopEdgeHighlight::paint(p, HouseShape::capsule(), icon, House::iconHighlight().resolve(a));
  // Wraps inside the fixed height and is cut where the lines run out; never grows the row.
  p.setFont(HouseFont::font(13.5, selected_ ? HouseWeight::semibold : HouseWeight::medium));
  p.setPen(House::ink().resolve(a));
  p.setClipRect(titleRect());
  p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
  p.setClipping(false);
  if (hasFocus()) paintFocusRing(p, continuousRoundedRect(body, 14));
}

SidebarStatusModule::SidebarStatusModule(const QString& title, const QString& status, bool isOn, QWidget* tile,
                                         QWidget* parent)
    : QWidget(parent),
      title_(title),
      status_(status, this),
      isOn_(isOn),
      tile_(tile ? tile : new QWidget()),
      on_(isOn ? 1 : 0, this) {
  tile_->setParent(this);
  // The dot lies over the tile's corner, so it is a layer above the tile.
  class StatusDot final : public QWidget {
   public:
    explicit StatusDot(SidebarStatusModule* card) : QWidget(card), card_(card) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const Appearance a = appearanceOf(this);
      const QRectF r(0, 0, 10, 10);
      QPainterPath dot;
      dot.addEllipse(r);
      p.fillPath(dot, card_->dotColour(a));
      strokeBorder(p, HouseShape::capsule(), r, SidebarStatusModule::dotRing().resolve(a), 2);
    }

   private:
    SidebarStatusModule* card_;
  };
  dot_ = new StatusDot(this);
  dot_->resize(10, 10);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(title + QStringLiteral(", ") + status);
}

const DynamicColour& SidebarStatusModule::dotRing() { return House::statusDotRing(); }

void SidebarStatusModule::setStatus(const QString& status) {
  status_.set(status, QuorvaleMotion::quick());
  setAccessibleName(title_ + QStringLiteral(", ") + status);
  update();
}

void SidebarStatusModule::setOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  on_.animateTo(on ? 1 : 0, QuorvaleMotion::standard());
  update();
  dot_->update();
}

QColor SidebarStatusModule::dotColour(Appearance a) const {
  return mixColour(House::inkSecondary().resolve(a), HouseWelcomePalette::green().resolve(a),
                   std::clamp(on_.value(), 0.0, 1.0));
}

QSize SidebarStatusModule::sizeHint() const {
  const QSize t = tile_->sizeHint().isValid() ? tile_->sizeHint() : tile_->size();
  const double text = QFontMetricsF(HouseFont::font(13, HouseWeight::semibold)).height() + 1 +
                      QFontMetricsF(HouseFont::font(12)).height();
  return {220, static_cast<int>(std::ceil(std::max<double>(t.height(), text) + 20))};
}

QRectF SidebarStatusModule::dotRect() const {
  const QRectF t(tile_->geometry());
  return {t.right() - 10 + 3, t.bottom() - 10 + 3, 10, 10};
}

void SidebarStatusModule::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize t = tile_->sizeHint().isValid() ? tile_->sizeHint() : tile_->size();
  tile_->setGeometry(10, (height() - t.height()) / 2, t.width(), t.height());
  dot_->move(dotRect().topLeft().toPoint());
  dot_->raise();
}

void SidebarStatusModule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  tintLiftShadow(this, a);
  HouseModule::paintBehind(p, QRectF(rect()), 21, false, false, a);
  // The dot is drawn by the card so it lies over the tile's corner.
  const QRectF textBox(tile_->geometry().right() + 1 + 9, 10,
                       std::max(width() - tile_->geometry().right() - 1 - 9 - 8, 0), height() - 20);
  const QFont titleFont = HouseFont::font(13, HouseWeight::semibold), statusFont = HouseFont::font(12);
  const QFontMetricsF tm(titleFont), sm(statusFont);
  const double top = textBox.center().y() - (tm.height() + 1 + sm.height()) / 2;
  p.setFont(titleFont);
  p.setPen(House::ink().resolve(a));
  p.drawText(QRectF(textBox.left(), top, textBox.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(title_, Qt::ElideRight, textBox.width()));
  p.setFont(statusFont);
  const auto [oldOpacity, newOpacity] = status_.opacities();
  const QRectF statusBox(textBox.left(), top + tm.height() + 1, textBox.width(), sm.height());
  const QColor secondary = House::inkSecondary().resolve(a);
  if (oldOpacity > 0 && !status_.previous().isEmpty()) {
    p.setPen(withAlpha(secondary, oldOpacity));
    p.drawText(statusBox, Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(status_.previous(), Qt::ElideRight, textBox.width()));
  }
  p.setPen(withAlpha(secondary, newOpacity));
  p.drawText(statusBox, Qt::AlignLeft | Qt::AlignVCenter,
             sm.elidedText(status_.text(), Qt::ElideRight, textBox.width()));
}

ColourColumnRow::ColourColumnRow(const QString& symbol, const QColor& colour, const QString& title,
                                 std::optional<QString> subtitle, bool selected, bool isOn, QWidget* trailing,
                                 QWidget* parent)
    : QWidget(parent),
      colour_(colour),
      title_(title),
      subtitle_(std::move(subtitle)),
      selected_(selected),
      isOn_(isOn),
      tile_(nullptr),
      subtitleFade_(subtitle_.value_or(QString()), this),
      selection_(selected ? 1 : 0, this),
      hover_(0, this) {
  setAttribute(Qt::WA_Hover);
  setFixedHeight(static_cast<int>(rowHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The button covers the tile, the texts and the empty space up to the trailing view.
  class RowButton final : public QAbstractButton {
   public:
    explicit RowButton(QWidget* parent) : QAbstractButton(parent) {
      setFocusPolicy(Qt::StrongFocus);
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {200, static_cast<int>(ColourColumnRow::rowHeight)}; }

   protected:
    void paintEvent(QPaintEvent*) override {}
    // The row draws the focus ring round its whole background.
    void focusInEvent(QFocusEvent* event) override {
      QAbstractButton::focusInEvent(event);
      parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
      QAbstractButton::focusOutEvent(event);
      parentWidget()->update();
    }
  };
  button_ = new RowButton(this);
  button_->setAccessibleName(title);
  button_->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  tile_ = new ColourTile(symbol, colour, 30, isOn, button_);
  connect(button_, &QAbstractButton::clicked, this, &ColourColumnRow::chosen);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(7, 0, 10, 0);
  row->setSpacing(10);
  row->addWidget(button_, 1);
  if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
  tile_->move(0, static_cast<int>((rowHeight - 30) / 2));
}

void ColourColumnRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  selection_.animateTo(selected ? 1 : 0, QuorvaleMotion::standard());
  button_->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  update();
}

void ColourColumnRow::setSubtitle(const QString& subtitle) {
  subtitle_ = subtitle;
  subtitleFade_.set(subtitle, QuorvaleMotion::quick());
  update();
}

QColor ColourColumnRow::titleColour(Appearance a) const {
  return isOn_ ? House::ink().resolve(a) : House::inkSecondary().resolve(a);
}

void ColourColumnRow::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovering_ = true;
  hover_.animateTo(1, QuorvaleMotion::quick());
}

void ColourColumnRow::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovering_ = false;
  hover_.animateTo(0, QuorvaleMotion::quick());
}

void ColourColumnRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  // The background spans the full width and stands 2 in from the top and bottom.
  const QRectF pill(0, 2, width(), rowHeight - 4);
  const double sel = std::clamp(selection_.value(), 0.0, 1.0);
  const double hov = std::clamp(hover_.value(), 0.0, 1.0) * (1 - sel);
  if (hov > 0) p.fillPath(continuousRoundedRect(pill, 15), withAlpha(House::hoverFill().resolve(a), hov));
  if (sel > 0) p.fillPath(continuousRoundedRect(pill, 15), withAlpha(colour_, 0.16 * sel));
  if (button_->hasFocus()) paintFocusRing(p, continuousRoundedRect(pill, 15));

  const QRect b = button_->geometry();
  const double left = b.left() + 30 + 12;
  const double textWidth = std::max(b.right() + 1 - left, 0.0);
  const QFont titleFont = HouseFont::font(13.5, HouseWeight::semibold), subFont = HouseFont::font(12);
  const QFontMetricsF tm(titleFont), sm(subFont);
  const double total = tm.height() + (subtitle_ ? 1 + sm.height() : 0);
  const double top = (rowHeight - total) / 2;
  p.setFont(titleFont);
  p.setPen(titleColour(a));
  p.drawText(QRectF(left, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(title_, Qt::ElideRight, textWidth));
  if (subtitle_) {
    p.setFont(subFont);
    const QColor secondary = House::inkSecondary().resolve(a);
    const auto [oldOpacity, newOpacity] = subtitleFade_.opacities();
    const QRectF box(left, top + tm.height() + 1, textWidth, sm.height());
    if (oldOpacity > 0 && !subtitleFade_.previous().isEmpty()) {
      p.setPen(withAlpha(secondary, oldOpacity));
      p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                 sm.elidedText(subtitleFade_.previous(), Qt::ElideRight, textWidth));
    }
    p.setPen(withAlpha(secondary, newOpacity));
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(*subtitle_, Qt::ElideRight, textWidth));
  }
}

PageHead::PageHead(const QString& symbol, const QColor& colour, const QString& title, const QString& detail,
                   QWidget* control, QWidget* parent)
    : QWidget(parent),
      title_(title),
      detail_(detail, this),
      tile_(new ColourTile(symbol, colour, 44, true, this)),
      control_(control) {
  if (control_) control_->setParent(this);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(title);
  liftShadow(this, true);
}

void PageHead::setDetail(const QString& detail) {
  detail_.set(detail, QuorvaleMotion::quick());
  updateGeometry();
  update();
}

double PageHead::textWidth(double width) const {
  const double control = control_ ? control_->sizeHint().width() + 14 : 0;
  return std::max(width - 14 - 44 - 14 - control - 14, 1.0);
}

int PageHead::heightForWidth(int width) const {
  const double w = textWidth(width);
  const double title = QFontMetricsF(HouseFont::font(15, HouseWeight::semibold))
                           .boundingRect(QRectF(0, 0, w, 100000), Qt::TextWordWrap, title_)
                           .height();
  const double detail = QFontMetricsF(HouseFont::font(12))
                            .boundingRect(QRectF(0, 0, w, 100000), Qt::TextWordWrap, detail_.text())
                            .height();
  const double control = control_ ? control_->sizeHint().height() : 0;
  return static_cast<int>(std::ceil(std::max({title + 2 + detail, 44.0, control}) + 28));
}

void PageHead::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tile_->move(14, (height() - 44) / 2);
  if (control_) {
    const QSize s = control_->sizeHint();
    control_->setGeometry(width() - 14 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
  }
}

void PageHead::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  tintLiftShadow(this, a);
  HouseModule::paintBehind(p, QRectF(rect()), 21, false, false, a);
  const double left = 14 + 44 + 14;
  const double w = textWidth(width());
  const QFont titleFont = HouseFont::font(15, HouseWeight::semibold), detailFont = HouseFont::font(12);
  const double th = QFontMetricsF(titleFont).boundingRect(QRectF(0, 0, w, 100000), Qt::TextWordWrap, title_).height();
  const double dh =
      QFontMetricsF(detailFont).boundingRect(QRectF(0, 0, w, 100000), Qt::TextWordWrap, detail_.text()).height();
  const double top = (height() - (th + 2 + dh)) / 2;
  p.setFont(titleFont);
  p.setPen(House::ink().resolve(a));
  p.drawText(QRectF(left, top, w, th), Qt::AlignLeft | Qt::TextWordWrap, title_);
  p.setFont(detailFont);
  const QColor secondary = House::inkSecondary().resolve(a);
  const auto [oldOpacity, newOpacity] = detail_.opacities();
  if (oldOpacity > 0 && !detail_.previous().isEmpty()) {
    p.setPen(withAlpha(secondary, oldOpacity));
    p.drawText(QRectF(left, top + th + 2, w, dh), Qt::AlignLeft | Qt::TextWordWrap, detail_.previous());
  }
  p.setPen(withAlpha(secondary, newOpacity));
  p.drawText(QRectF(left, top + th + 2, w, dh), Qt::AlignLeft | Qt::TextWordWrap, detail_.text());
}

namespace {
class ClearButton final : public QAbstractButton {
 public:
  explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName(QStringLiteral("Clear the search"));
    setFocusPolicy(Qt::NoFocus);  // clearing leaves the focus where it was
    setFixedSize(16, 16);
    setCursor(Qt::ArrowCursor);
  }
  double opacity = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    Symbols::draw(p, QStringLiteral("xmark.circle.fill"), QRectF(rect()).adjusted(1, 1, -1, -1),
                  House::inkSecondary().resolve(appearanceOf(this)));
  }
};
}  // namespace

SearchPill::SearchPill(const QString& prompt, QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), clear_(new ClearButton(this)), ring_(0, this), clearFade_(0, this) {
  setFixedHeight(static_cast<int>(pillHeight) + 2 * ringRoom);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  field_->setFrame(false);
  field_->setPlaceholderText(prompt);
  field_->setFont(HouseFont::font(13));
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  clear_->hide();
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const bool show = !text.isEmpty();
    if (show != clear_->isVisible()) {
      clearFade_.animateTo(show ? 1 : 0, QuorvaleMotion::quick());
      clear_->setVisible(show);
    }
    emit textChanged(text);
    update();
  });
  connect(clear_, &QAbstractButton::clicked, this, [this] { field_->clear(); });
  // The application's focus changes, rather than the field's own events: they also see a focus
  // that moves while the window is inactive.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (old != field_ && now != field_) return;
    ring_.animateTo(now == field_ ? 0.5 : 0, QuorvaleMotion::quick());
    update();
  });
}

// Deleting the field moves the focus; by then this is no longer a search pill.
SearchPill::~SearchPill() { disconnect(focusWatch_); }

QString SearchPill::text() const { return field_->text(); }
void SearchPill::setText(const QString& text) { field_->setText(text); }

QRectF SearchPill::pillRect() const { return QRectF(rect()).adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom); }

void SearchPill::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRectF pill = pillRect();
  const double magnifier = 12;
  const double left = pill.left() + 12 + magnifier + 8;
  const double right = pill.right() - 12 - (16 + 8);
  field_->setGeometry(QRectF(left, pill.top(), std::max(right - left, 0.0), pill.height()).toRect());
  clear_->move(static_cast<int>(pill.right() - 12 - 16), static_cast<int>(pill.center().y() - 8));
}

void SearchPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF pill = pillRect();
  // The field's own palette follows the appearance the pill is drawn in.
  const QColor ink = House::ink().resolve(a), prompt = House::inkSecondary().resolve(a);
  if (field_->palette().color(QPalette::Text) != ink || field_->palette().color(QPalette::PlaceholderText) != prompt) {
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::PlaceholderText, prompt);
    field_->setPalette(palette);
  }
  HouseModule::paint(p, HouseShape::capsule(), pill, false, false, false, a);
  Symbols::draw(p, QStringLiteral("magnifyingglass"), QRectF(pill.left() + 12, pill.center().y() - 6, 12, 12),
                House::inkSecondary().resolve(a), 1.3);
  static_cast<ClearButton*>(clear_)->opacity = std::clamp(clearFade_.value(), 0.0, 1.0);
  const double ring = std::clamp(ring_.value(), 0.0, 1.0);
  if (ring > 0) {
    // 3.5 wide with its inner edge on the pill's edge.
    const QRectF outer = pill.adjusted(-1.75, -1.75, 1.75, 1.75);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(static_cast<float>(ring));
    p.strokePath(capsulePath(outer), QPen(accent, 3.5));
  }
}

}  // namespace quorvale
