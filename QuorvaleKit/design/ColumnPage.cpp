#include "QuorvaleKit/design/ColumnPage.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseEnvironment.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {
namespace {

QFont headerTitleFont() {
  QFont f = HouseFont::font(18, HouseWeight::bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
  return f;
}
QFont smallFont(HouseWeight w = HouseWeight::regular) { return HouseFont::font(12, w); }

int itemHeight(QLayoutItem* item, int width) {
  if (item->hasHeightForWidth()) return item->heightForWidth(width);
  const int hint = item->sizeHint().height();
  if (QWidget* w = item->widget())
    return std::clamp(hint, w->minimumHeight(), std::max(w->minimumHeight(), w->maximumHeight()));
  return hint;
}

}  // namespace

StackPlacement moduleStackPlacement(const std::vector<StackItem>& items, double spacing, double width) {
  StackPlacement p{};
  double y = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) y += spacing;
    y += items[i].padTop;
    p.rects.emplace_back(0, y, width, items[i].height);
    y += items[i].height + items[i].padBottom;
  }
  p.height = std::max(0.0, y);
  return p;
}

ModuleStackLayout::ModuleStackLayout(QWidget* parent, double spacing) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

ModuleStackLayout::~ModuleStackLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void ModuleStackLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
QLayoutItem* ModuleStackLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}
QLayoutItem* ModuleStackLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

StackPlacement ModuleStackLayout::place(int width) const {
  const QMargins m = contentsMargins();
  const int inner = std::max(0, width - m.left() - m.right());
  std::vector<StackItem> stack;
  for (QLayoutItem* item : items_) {
    StackItem s{static_cast<double>(itemHeight(item, inner))};
    if (auto* padded = dynamic_cast<StackPadded*>(item->widget())) {
      std::tie(s.padTop, s.padBottom) = padded->stackPadding(spacing_);
    }
    stack.push_back(s);
  }
  return moduleStackPlacement(stack, spacing_, inner);
}

int ModuleStackLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return static_cast<int>(std::ceil(place(width).height)) + m.top() + m.bottom();
}

QSize ModuleStackLayout::sizeHint() const { return QSize(320, heightForWidth(320)); }
QSize ModuleStackLayout::minimumSize() const { return QSize(0, 0); }

void ModuleStackLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QMargins m = contentsMargins();
  const StackPlacement p = place(rect.width());
  for (size_t i = 0; i < items_.size(); ++i)
    items_[i]->setGeometry(p.rects[i].translated(rect.left() + m.left(), rect.top() + m.top()).toAlignedRect());
}

ColumnHeader::ColumnHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(new CrossFadeLabel(this)) {
  setFixedHeight(52);
  subtitle_->setFont(smallFont());
  subtitle_->setColour(House::inkSecondary());
  subtitle_->setText(subtitle);
  subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColumnHeader::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }
QSize ColumnHeader::sizeHint() const { return QSize(320, 52); }

void ColumnHeader::resizeEvent(QResizeEvent*) {
  const double h = std::ceil(QFontMetricsF(smallFont()).height());
  subtitle_->setGeometry(QRectF(10, height() - 2 - h, std::max(0, width() - 20), h).toAlignedRect());
}

void ColumnHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont f = headerTitleFont();
  const double subH = std::ceil(QFontMetricsF(smallFont()).height());
  const double titleH = std::ceil(QFontMetricsF(f).height());
  p.setFont(f);
  p.setPen(House::ink().resolve(appearanceOf(this)));
  p.drawText(QRectF(10, height() - 2 - subH - 1 - titleH, width() - 20, titleH), Qt::AlignLeft | Qt::AlignVCenter,
             title_);
}

ModuleLabel::ModuleLabel(const QString& title, std::optional<QString> note, double top, QWidget* parent)
    : QWidget(parent), title_(title), note_(std::move(note)), top_(top) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(smallFont(HouseWeight::semibold)).height())));
}

std::pair<double, double> ModuleLabel::stackPadding(double spacing) const {
  const double s = moduleStackSpacingFor(this).value_or(0);
  (void)spacing;  // the stack announces its spacing through the environment value
  return {top_ - s, 7 - s};
}

std::pair<QString, QString> ModuleLabel::fittedTexts(double width) const {
  const QFontMetricsF tm(smallFont(HouseWeight::semibold)), nm(smallFont());
  const double inner = std::max(0.0, width - 20);
  if (!note_) return {tm.elidedText(title_, Qt::ElideRight, inner), QString()};
  const double room = std::max(0.0, inner - 10);
  const double titleW = tm.horizontalAdvance(title_), noteW = nm.horizontalAdvance(*note_);
  if (titleW + noteW <= room) return {title_, *note_};
  // Both shrink in proportion to their own widths, each cut at its tail.
  const double share = titleW / std::max(1.0, titleW + noteW);
  return {tm.elidedText(title_, Qt::ElideRight, room * share),
          nm.elidedText(*note_, Qt::ElideRight, room * (1 - share))};
}

QSize ModuleLabel::sizeHint() const { return QSize(320, height()); }

void ModuleLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(House::inkSecondary().resolve(appearanceOf(this)));
  const auto [title, note] = fittedTexts(width());
  const QRectF line(10, 0, std::max(0, width() - 20), height());
  p.setFont(smallFont(HouseWeight::semibold));
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, title);
  if (!note.isEmpty()) {
    p.setFont(smallFont());
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, note);
  }
}

namespace {
constexpr double noteSymbol = 13, noteGap = 9, noteLineExtra = 1.5;

QTextLayout* layoutNote(QTextLayout& layout, double width, double* height) {
  layout.beginLayout();
  double y = 0;
  const double leading = QFontMetricsF(layout.font()).leading() + noteLineExtra;
  bool first = true;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    if (!first) y += leading;
    line.setPosition(QPointF(0, y));
    y += line.height();
    first = false;
  }
  layout.endLayout();
  *height = std::ceil(y);
  return &layout;
}
}  // namespace

ColumnNote::ColumnNote(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

std::pair<double, double> ColumnNote::stackPadding(double) const {
  return {12 - moduleStackSpacingFor(this).value_or(0), 0};
}

int ColumnNote::heightForWidth(int width) const {
  QTextLayout layout(text_, smallFont());
  double h = 0;
  layoutNote(layout, width - 20 - noteSymbol - noteGap, &h);
  return static_cast<int>(h);
}

QSize ColumnNote::sizeHint() const { return QSize(320, heightForWidth(320)); }

void ColumnNote::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor ink = House::inkSecondary().resolve(appearanceOf(this));
  QTextLayout layout(text_, smallFont());
  double h = 0;
  layoutNote(layout, width() - 20 - noteSymbol - noteGap, &h);
  // The symbol sits on the first line.
  const double firstLine = layout.lineCount() > 0 ? layout.lineAt(0).height() : noteSymbol;
  Symbols::draw(p, QStringLiteral("info.circle"), QRectF(10, (firstLine - noteSymbol) / 2, noteSymbol, noteSymbol),
                ink);
  p.setPen(ink);
  layout.draw(&p, QPointF(10 + noteSymbol + noteGap, 0));
}

RowModule::RowModule(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(0);
}

void RowModule::addRow(QWidget* row) { layout()->addWidget(row); }

void RowModule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  HouseModule::paintBehind(p, QRectF(rect()), 21, false, true, appearanceOf(this));
}

namespace {
// A widget holding one child with fixed margins around it.
QWidget* padded(QWidget* child, QMargins margins) {
  auto* holder = new QWidget();
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  layout->addWidget(child);
  return holder;
}
}  // namespace

ColumnPage::ColumnPage(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
  stack_ = new QWidget();
  new ModuleStackLayout(stack_, 0);
  header_ = new ColumnHeader(title, subtitle);
  scroll_ = new EdgeScroll(stack_, padded(header_, QMargins(0, 10, 0, 0)), false, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
}

void ColumnPage::addModule(QWidget* widget) { stack_->layout()->addWidget(widget); }

InspectorHeader::InspectorHeader(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle), trailing_(trailing) {
  setFixedHeight(42);
  if (trailing_ != nullptr) {
    trailing_->setParent(this);
    trailing_->setVisible(true);
  }
}

QSize InspectorHeader::sizeHint() const { return QSize(320, 42); }

QRectF InspectorHeader::textRect() const {
  const double trailingW = trailing_ != nullptr ? trailing_->sizeHint().width() + 12 : 0;
  return QRectF(10, 0, std::max(0.0, width() - 10 - 2 - trailingW), height());
}

void InspectorHeader::resizeEvent(QResizeEvent*) {
  if (trailing_ == nullptr) return;
  const QSize s = trailing_->sizeHint();
  trailing_->setGeometry(width() - 2 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void InspectorHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF r = textRect();
  const QFont tf = headerTitleFont();
  const double th = std::ceil(QFontMetricsF(tf).height()), sh = std::ceil(QFontMetricsF(smallFont()).height());
  const double top = (height() - th - 1 - sh) / 2;
  p.setFont(tf);
  p.setPen(House::ink().resolve(a));
  p.drawText(QRectF(r.left(), top, r.width(), th), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(tf).elidedText(title_, Qt::ElideRight, r.width()));
  p.setFont(smallFont());
  p.setPen(House::inkSecondary().resolve(a));
  p.drawText(QRectF(r.left(), top + th + 1, r.width(), sh), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(smallFont()).elidedText(subtitle_, Qt::ElideRight, r.width()));
}

QPainterPath inspectorPanelMask(QSizeF size) {
  const QRectF r(QPointF(0, 0), size);
  QPainterPath mask = HouseShape::rounded(InspectorPanel::cornerRadius).path(r);
  QPainterPath sides;
  sides.addRect(r.adjusted(-24, 24, 24, -24));
  return mask.united(sides);
}

namespace {

// Highlight, rim and edge over the content; clicks pass through to it.
class PanelOverlay final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance a = appearanceOf(this);
    const HouseShape shape = HouseShape::rounded(InspectorPanel::cornerRadius);
    const QRectF r(rect());
    TopEdgeHighlight::paint(p, shape, r, House::glassHighlight().resolve(a));
    strokeBorder(p, shape, r, House::glassRim().resolve(a), 0.5);
    strokeBorder(p, shape, r.adjusted(-0.5, -0.5, 0.5, 0.5), House::glassEdge().resolve(a), 0.5);
  }
};
}  // namespace

InspectorPanel::InspectorPanel(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(shadowRoom());
  layout->addWidget(content_, 0, Qt::AlignTop);
  overlay_ = new PanelOverlay(this);
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF InspectorPanel::panelRect() const { return QRectF(rect()).marginsRemoved(QMarginsF(shadowRoom())); }

void InspectorPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(panelRect().toAlignedRect());
  overlay_->raise();
  const QPainterPath mask =
      inspectorPanelMask(panelRect().size()).translated(panelRect().topLeft() - QPointF(content_->pos()));
  content_->setMask(QRegion(mask.toFillPolygon().toPolygon()));
}

void InspectorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const HouseShape shape = HouseShape::rounded(cornerRadius);
  const QRectF panel = panelRect();
  drawShadow(p, shape, panel.translated(0, 12), 16, House::panelShadow().resolve(a));
  p.fillPath(shape.path(panel), House::glassFill().resolve(a));
}

InspectorPage::InspectorPage(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* bar,
                             QWidget* parent)
    : QWidget(parent) {
  stack_ = new QWidget();
  auto* stackLayout = new ModuleStackLayout(stack_, 10);
  stackLayout->setContentsMargins(10, 8, 10, 0);
  setModuleStackSpacing(stack_, 10.0);
  auto* barHolder = new QWidget();
  auto* barLayout = new QVBoxLayout(barHolder);
  barLayout->setContentsMargins(10, 10, 10, 0);
  barLayout->setSpacing(8);
  barLayout->addWidget(new InspectorHeader(title, subtitle, trailing));
  if (bar != nullptr) barLayout->addWidget(bar);
  scroll_ = new EdgeScroll(stack_, barHolder, true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
}

void InspectorPage::addModule(QWidget* widget) { stack_->layout()->addWidget(widget); }

}  // namespace quorvale
