#include "QuorvaleKit/design/HouseControls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"

namespace quorvale {

QString houseOnText() { return QCoreApplication::translate("House", "On"); }
QString houseOffText() { return QCoreApplication::translate("House", "Off"); }

void paintFocusRing(QPainter& painter, const QPainterPath& shape) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ring = House::accent().resolve(std::nullopt);
  ring.setAlphaF(0.6f);
  // Inside the edge: a control fills its widget, so anything outside would be cut off.
  painter.setClipPath(shape, Qt::IntersectClip);
  painter.setPen(QPen(ring, 5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  painter.restore();
}

void KeyboardHold::setInputEnabled(bool enabled) {
  if (input_->isEnabled() && !enabled) {
    refocus_ = input_->hasFocus();
    if (refocus_) holder_->setFocus(Qt::OtherFocusReason);
  }
  input_->setEnabled(enabled);
  if (enabled && refocus_) {
    refocus_ = false;
    input_->setFocus(Qt::OtherFocusReason);
  }
}

namespace {
constexpr double knobInset = 2;
}  // namespace

SwitchGeometry switchGeometry(QSizeF size, double progress) {
  const double w = size.width(), h = size.height();
  const double d = std::max(0.0, h - 2 * knobInset);
  const double left = knobInset, right = w - knobInset - d;
  return {QRectF(0, 0, w, h), QRectF(left + (right - left) * progress, knobInset, d, d)};
}

HouseSwitch::HouseSwitch(const QString& title, bool on, QSizeF size, QWidget* parent)
    : QAbstractButton(parent), title_(title), on_(on), size_(size), progress_(on ? 1 : 0) {
  // First: announcing the name would otherwise cache a plain button's interface.
  installHouseAccessibility();
  progress_.setOwner(this);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
  setAccessibleName(title);
  connect(this, &QAbstractButton::clicked, this, [this] { emit changeRequested(!on_); });
}

QSize HouseSwitch::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(size_.width())), static_cast<int>(std::ceil(size_.height())));
}

void HouseSwitch::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  progress_.animateTo(on ? 1 : 0, QuorvaleMotion::quick());
  QAccessibleValueChangeEvent event(this, accessibleValue());
  QAccessible::updateAccessibility(&event);
  update();
}

QString HouseSwitch::accessibleValue() const { return on_ ? houseOnText() : houseOffText(); }

bool HouseSwitch::hitButton(const QPoint& pos) const {
  return HouseShape::capsule().path(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HouseSwitch::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void HouseSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  // Like every house button, a disabled switch is drawn at 0.45.
  if (!isEnabled()) p.setOpacity(0.45);
  const double t = progress_.value();
  const SwitchGeometry g = switchGeometry(size_, std::clamp(t, 0.0, 1.0));
  const QPainterPath track = HouseShape::capsule().path(g.track);
  p.fillPath(track, mixColour(House::track().resolve(a), House::accent().resolve(a), t));
  drawShadow(p, HouseShape::capsule(), g.knob.translated(0, 1), 1.5, House::knobShadow().resolve(a));
  p.setPen(Qt::NoPen);
  p.setBrush(House::knob().resolve(a));
  p.drawEllipse(g.knob);
  if (hasFocus()) paintFocusRing(p, track);
}

SliderLayout sliderLayout(double width, double value, double lower, double upper, double knob) {
  SliderLayout l{};
  l.span = std::max(upper - lower, 0.0001);
  l.value = std::min(std::max(value, lower), upper);
  if (std::isnan(l.value)) l.value = lower;
  l.fraction = (l.value - lower) / l.span;
  l.knobX = knob / 2 + (width - knob) * l.fraction;
  const double mid = knob / 2;
  l.track = QRectF(0, mid - 3, width, 6);
  l.fill = QRectF(0, mid - 3, std::max(6.0, l.knobX), 6);
  l.knob = QRectF(l.knobX - knob / 2, 0, knob, knob);
  return l;
}

double sliderValueAt(double x, double width, double lower, double upper, double knob) {
  const double span = std::max(upper - lower, 0.0001);
  const double raw = x - knob / 2;
  const double travel = width - knob;
  double fraction = travel > 1 ? raw / travel : raw;
  if (fraction <= 0)
    fraction = 0;
  else if (fraction > 1)
    fraction = 1;
  return lower + span * fraction;
}

double sliderIncremented(double value, double lower, double upper) {
  return std::min(upper, value + (upper - lower) / 20);
}

double sliderDecremented(double value, double lower, double upper) {
  const double next = value - (upper - lower) / 20;
  return next <= lower ? lower : next;
}

std::optional<QString> sliderAccessibleValue(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);  // halves away from zero
  // 2^63 is the first double that no longer fits.
  if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
  return QString::number(static_cast<long long>(rounded));
}

HouseSlider::HouseSlider(const QString& title, double value, double lower, double upper, double knob, QWidget* parent)
    : QWidget(parent), title_(title), value_(value), lower_(lower), upper_(upper), knob_(knob) {
  installHouseAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  setMinimumHeight(static_cast<int>(std::ceil(knob)));
  setMaximumHeight(static_cast<int>(std::ceil(knob)));
}

QSize HouseSlider::sizeHint() const { return QSize(200, static_cast<int>(std::ceil(knob_))); }

void HouseSlider::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  QAccessibleValueChangeEvent event(this, value);
  QAccessible::updateAccessibility(&event);
  update();
}

void HouseSlider::requestIncrement() { emit valueRequested(sliderIncremented(value_, lower_, upper_)); }
void HouseSlider::requestDecrement() { emit valueRequested(sliderDecremented(value_, lower_, upper_)); }

void HouseSlider::requestAt(double x) {
  // A disabled slider ignores the pointer; assistive adjustments still work.
  if (!isEnabled()) return;
  emit valueRequested(sliderValueAt(x, width(), lower_, upper_, knob_));
}

void HouseSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  requestAt(event->position().x());
}

void HouseSlider::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) requestAt(event->position().x());
}

void HouseSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      requestIncrement();
      return;
    case Qt::Key_Left:
    case Qt::Key_Down:
      requestDecrement();
      return;
    case Qt::Key_Home:
      emit valueRequested(lower_);
      return;
    case Qt::Key_End:
      emit valueRequested(upper_);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void HouseSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const SliderLayout l = sliderLayout(width(), value_, lower_, upper_, knob_);
  const double dy = (height() - knob_) / 2;
  p.translate(0, dy);
  p.fillPath(HouseShape::capsule().path(l.track), House::track().resolve(a));
  p.fillPath(HouseShape::capsule().path(l.fill), House::accent().resolve(a));
  drawShadow(p, HouseShape::capsule(), l.knob.translated(0, 1), 2, House::knobShadow().resolve(a));
  p.setPen(Qt::NoPen);
  p.setBrush(House::knob().resolve(a));
  p.drawEllipse(l.knob);
  strokeBorder(p, HouseShape::capsule(), l.knob, House::knobRim().resolve(a), 0.5);
  if (hasFocus()) paintFocusRing(p, HouseShape::capsule().path(l.knob));
}

namespace {

class SwitchAccessible final : public QAccessibleWidget {
 public:
  explicit SwitchAccessible(HouseSwitch* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
  QString text(QAccessible::Text t) const override {
    auto* s = static_cast<HouseSwitch*>(widget());
    if (t == QAccessible::Name) return s->title();
    if (t == QAccessible::Value) return s->accessibleValue();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.checkable = true;
    st.checked = static_cast<HouseSwitch*>(widget())->isOn();
    return st;
  }
  QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
  void doAction(const QString& name) override {
    if (name == toggleAction() || name == pressAction()) static_cast<HouseSwitch*>(widget())->click();
  }
};

class SliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SliderAccessible(HouseSlider* w) : QAccessibleWidget(w, QAccessible::Slider) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return slider()->title();
    if (t == QAccessible::Value) return sliderAccessibleValue(slider()->value()).value_or(QString());
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override {
    const auto v = sliderAccessibleValue(slider()->value());
    return v ? QVariant(v->toLongLong()) : QVariant();
  }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double target = value.toDouble(&ok);
    if (!ok) return;
    // Assistive tools move by steps: a value above the current one is one step up, below one step down.
    if (target > slider()->value())
      slider()->requestIncrement();
    else if (target < slider()->value())
      slider()->requestDecrement();
  }
  QVariant maximumValue() const override { return slider()->upper(); }
  QVariant minimumValue() const override { return slider()->lower(); }
  QVariant minimumStepSize() const override { return (slider()->upper() - slider()->lower()) / 20; }
  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    if (name == increaseAction())
      slider()->requestIncrement();
    else if (name == decreaseAction())
      slider()->requestDecrement();
  }

 private:
  HouseSlider* slider() const { return static_cast<HouseSlider*>(widget()); }
};

QAccessibleInterface* houseAccessibleFactory(const QString&, QObject* object) {
  if (auto* s = qobject_cast<HouseSwitch*>(object)) return new SwitchAccessible(s);
  if (auto* s = qobject_cast<HouseSlider*>(object)) return new SliderAccessible(s);
  return nullptr;
}

}  // namespace

void installHouseAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(houseAccessibleFactory);
}

}  // namespace quorvale
