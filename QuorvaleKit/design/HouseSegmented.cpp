#include "QuorvaleKit/design/HouseSegmented.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {
namespace {
constexpr double gap = 4;
constexpr double inset = 4;
}  // namespace

int segmentSelectedIndex(const std::vector<SegmentOption>& options, const QVariant& selection) {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].value == selection) return static_cast<int>(i);
  return 0;
}

bool segmentHasSelection(const std::vector<SegmentOption>& options, const QVariant& selection) {
  return std::any_of(options.begin(), options.end(), [&](const SegmentOption& o) { return o.value == selection; });
}

QRectF segmentPillRect(int count, double index, double spacing, QSizeF size) {
  const int gaps = std::max(count - 1, 0);
  const int divisor = std::max(count, 1);
  const double s = (size.width() - gaps * spacing) / divisor;
  return QRectF((s + spacing) * index, 0, s > 0 ? s : 0, size.height());
}

SegmentedLayout segmentedLayout(int count, double width, double segmentHeight) {
  SegmentedLayout l{};
  l.height = segmentHeight + 2 * inset;
  l.segmentRadius = segmentHeight * 0.44;
  l.moduleRadius = l.segmentRadius + inset;
  l.row = QRectF(inset, inset, std::max(0.0, width - 2 * inset), segmentHeight);
  for (int i = 0; i < count; ++i)
    l.segments.push_back(segmentPillRect(count, i, gap, l.row.size()).translated(l.row.topLeft()));
  return l;
}

std::optional<int> segmentAt(const SegmentedLayout& layout, QPointF point) {
  for (size_t i = 0; i < layout.segments.size(); ++i)
    if (layout.segments[i].contains(point)) return static_cast<int>(i);
  return std::nullopt;
}

namespace {

// One segment as assistive tools see it: a button, selected when it is the current choice.
class SegmentAccessible final : public QAccessibleInterface {
 public:
  SegmentAccessible(HouseSegmented* control, int index) : control_(control), index_(index) {}
  bool isValid() const override { return control_ != nullptr && index_ < static_cast<int>(control_->options().size()); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return control_ ? control_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(control_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!isValid() || t != QAccessible::Name) return {};
    return control_->options()[static_cast<size_t>(index_)].title;
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = control_->currentLayout().segments[static_cast<size_t>(index_)].toAlignedRect();
    return QRect(control_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State st;
    st.selectable = true;
    if (isValid()) {
      const auto& options = control_->options();
      st.selected = segmentHasSelection(options, control_->selection()) &&
                    segmentSelectedIndex(options, control_->selection()) == index_;
      st.disabled = !control_->isEnabled();
    }
    return st;
  }

 private:
  QPointer<HouseSegmented> control_;
  int index_;
};

class SegmentedAccessible final : public QAccessibleWidget {
 public:
  explicit SegmentedAccessible(HouseSegmented* control) : QAccessibleWidget(control, QAccessible::Grouping) {}
  ~SegmentedAccessible() override {
    for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return static_cast<int>(control()->options().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (static_cast<int>(ids_.size()) <= index) {
      auto* segment = new SegmentAccessible(control(), static_cast<int>(ids_.size()));
      ids_.push_back(QAccessible::registerAccessibleInterface(segment));
    }
    return QAccessible::accessibleInterface(ids_[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < ids_.size(); ++i)
      if (QAccessible::accessibleInterface(ids_[i]) == child) return static_cast<int>(i);
    return -1;
  }

 private:
  HouseSegmented* control() const { return static_cast<HouseSegmented*>(widget()); }
  mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* segmentedFactory(const QString&, QObject* object) {
  if (auto* s = qobject_cast<HouseSegmented*>(object)) return new SegmentedAccessible(s);
  return nullptr;
}

}  // namespace

std::optional<int> hoverAfterEnter(std::optional<int>, int entered) { return entered; }
std::optional<int> hoverAfterLeave(std::optional<int> current, int left) {
  return current == left ? std::nullopt : current;
}

HouseSegmented::HouseSegmented(std::vector<SegmentOption> options, QVariant selection, double segmentHeight,
                               QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      selection_(std::move(selection)),
      segmentHeight_(segmentHeight),
      thumb_(segmentSelectedIndex(options_, selection_)) {
  static const bool registered = [] {
    QAccessible::installFactory(segmentedFactory);
    return true;
  }();
  (void)registered;
  thumb_.setOwner(this);
  hoverFade_.setOwner(this);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(std::ceil(segmentHeight + 2 * inset)));
}

QSize HouseSegmented::sizeHint() const {
  return QSize(static_cast<int>(std::max<size_t>(1, options_.size()) * 100), static_cast<int>(segmentHeight_ + 8));
}

SegmentedLayout HouseSegmented::currentLayout() const {
  return segmentedLayout(static_cast<int>(options_.size()), width(), segmentHeight_);
}

void HouseSegmented::setSelection(const QVariant& selection) {
  if (selection == selection_) return;
  selection_ = selection;
  thumb_.animateTo(segmentSelectedIndex(options_, selection_), QuorvaleMotion::standard());
  update();
}

void HouseSegmented::setHovered(std::optional<int> hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  hoverFade_.jumpTo(0);
  hoverFade_.animateTo(1, QuorvaleMotion::quick());
  emit hoverChanged(hovered ? options_[static_cast<size_t>(*hovered)].value : QVariant());
  update();
}

void HouseSegmented::pointerAt(std::optional<QPointF> point) {
  const auto under = point ? segmentAt(currentLayout(), *point) : std::nullopt;
  std::optional<int> next = hovered_;
  // Leaving the hovered segment first, then entering the new one, as the pointer does.
  if (hovered_ && under != hovered_) next = hoverAfterLeave(next, *hovered_);
  if (under && under != hovered_) next = hoverAfterEnter(next, *under);
  setHovered(next);
}

void HouseSegmented::mouseMoveEvent(QMouseEvent* event) { pointerAt(event->position()); }
void HouseSegmented::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  pointerAt(std::nullopt);
}

void HouseSegmented::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = segmentAt(currentLayout(), event->position());
}

void HouseSegmented::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const auto released = segmentAt(currentLayout(), event->position());
  // A click is a press and release on the same segment.
  if (pressed_ && released == pressed_) emit selectionRequested(options_[static_cast<size_t>(*released)].value);
  pressed_.reset();
}

void HouseSegmented::keyPressEvent(QKeyEvent* event) {
  if (options_.empty()) return QWidget::keyPressEvent(event);
  const int current = segmentSelectedIndex(options_, selection_);
  const int last = static_cast<int>(options_.size()) - 1;
  int next = current;
  switch (event->key()) {
    case Qt::Key_Left:
      next = std::max(0, current - 1);
      break;
    case Qt::Key_Right:
      next = std::min(last, current + 1);
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = last;
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  if (next != current || !segmentHasSelection(options_, selection_))
    emit selectionRequested(options_[static_cast<size_t>(next)].value);
}

void HouseSegmented::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Appearance a = appearanceOf(this);
  const SegmentedLayout l = currentLayout();
  HouseModule::paintBehind(p, QRectF(rect()), l.moduleRadius, false, true, a);
  const HouseShape segmentShape = HouseShape::rounded(l.segmentRadius);
  const int count = static_cast<int>(options_.size());
  if (count > 0) {
    const QRectF thumb = segmentPillRect(count, thumb_.value(), gap, l.row.size()).translated(l.row.topLeft());
    drawShadow(p, segmentShape, thumb.translated(0, 4), 5, House::accentShadow().resolve(a));
    p.fillPath(segmentShape.path(thumb), House::accent().resolve(a));
  }
  const bool anySelected = segmentHasSelection(options_, selection_);
  const int selectedIndex = segmentSelectedIndex(options_, selection_);
  for (int i = 0; i < count; ++i) {
    const auto& option = options_[static_cast<size_t>(i)];
    const QRectF r = l.segments[static_cast<size_t>(i)];
    const bool selected = anySelected && i == selectedIndex;
    if (hovered_ == i && !selected) {
      p.save();
      p.setOpacity(std::clamp(hoverFade_.value(), 0.0, 1.0));
      p.fillPath(segmentShape.path(r), House::hoverFill().resolve(a));
      p.restore();
    }
    const QColor ink = selected ? House::onAccent().resolve(a) : House::ink().resolve(a);
    const QFont font = HouseFont::font(13, selected ? HouseWeight::semibold : HouseWeight::medium);
    const QFontMetricsF fm(font);
    constexpr double symbolSize = 14, symbolGap = 6;
    const double available = std::max(0.0, r.width() - 16);
    const double symbolSpace = option.symbol ? symbolSize + symbolGap : 0;
    const QString title = fm.elidedText(option.title, Qt::ElideRight, std::max(0.0, available - symbolSpace));
    const double contentWidth = symbolSpace + fm.horizontalAdvance(title);
    double x = r.center().x() - contentWidth / 2;
    if (option.symbol) {
      Symbols::draw(p, *option.symbol, QRectF(x, r.center().y() - symbolSize / 2, symbolSize, symbolSize), ink, 1.1);
      x += symbolSpace;
    }
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
  }
  if (hasFocus()) paintFocusRing(p, HouseShape::rounded(l.moduleRadius).path(QRectF(rect())));
}

}  // namespace quorvale
