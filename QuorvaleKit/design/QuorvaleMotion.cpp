#include "QuorvaleKit/design/QuorvaleMotion.h"

#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/linux/GSettingsReader.h"
#include "QuorvaleKit/design/linux/WindowSystemFlush.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

double SpringSpec::omega0() const { return 2 * std::numbers::pi / std::max(response, 1e-6); }

namespace QuorvaleMotion {
const SpringSpec& standard() {
  static const SpringSpec s{0.24, 1.0, 0};
  return s;
}
const SpringSpec& quick() {
  static const SpringSpec s{0.2, 1.0, 0};
  return s;
}
const SpringSpec& springy() {
  static const SpringSpec s{0.34, 0.92, 0};
  return s;
}
const SpringSpec& relaxed() {
  static const SpringSpec s{0.3, 1.0, 0};
  return s;
}
const SpringSpec& slow() {
  static const SpringSpec s{0.42, 1.0, 0};
  return s;
}
}  // namespace QuorvaleMotion

SpringState springAt(const SpringSpec& spec, SpringState start, double t) {
  if (t <= 0) return start;
  const double w = spec.omega0();
  const double z = std::max(0.0, spec.dampingFraction);
  const double x0 = start.offset, v0 = start.velocity;
  if (std::abs(z - 1.0) < 1e-9) {
    const double b = v0 + w * x0;
    const double e = std::exp(-w * t);
    return {e * (x0 + b * t), e * (b - w * (x0 + b * t))};
  }
  const double e = std::exp(-z * w * t);
  if (z < 1.0) {
    const double wd = w * std::sqrt(1 - z * z);
    const double b = (v0 + z * w * x0) / wd;
    const double c = std::cos(wd * t), s = std::sin(wd * t);
    const double x = e * (x0 * c + b * s);
    return {x, -z * w * x + e * (-x0 * wd * s + b * wd * c)};
  }
  const double wh = w * std::sqrt(z * z - 1);
  const double b = (v0 + z * w * x0) / wh;
  const double c = std::cosh(wh * t), s = std::sinh(wh * t);
  const double x = e * (x0 * c + b * s);
  return {x, -z * w * x + e * (x0 * wh * s + b * wh * c)};
}

double springProgress(const SpringSpec& spec, double t) { return 1.0 - springAt(spec, {1.0, 0.0}, t).offset; }

namespace {
bool settledState(const SpringSpec& spec, SpringState s, double threshold) {
  // Speed is compared in distance per natural period, so one threshold serves every response.
  return std::abs(s.offset) < threshold && std::abs(s.velocity) / spec.omega0() < threshold;
}
}  // namespace

double springSettleTime(const SpringSpec& spec, double threshold) {
  constexpr double step = 0.0005;
  const double limit = 40 * spec.response + 1;
  double lastUnsettled = 0;
  // The envelope only shrinks, so once settled for a whole natural period it stays settled.
  for (double t = 0; t < limit; t += step) {
    if (!settledState(spec, springAt(spec, {1.0, 0.0}, t), threshold))
      lastUnsettled = t;
    else if (t - lastUnsettled > spec.response)
      break;
  }
  return lastUnsettled + step;
}

double TimingCurve::valueAt(double x) const {
  x = std::clamp(x, 0.0, 1.0);
  auto bez = [](double a, double b, double u) {
    const double m = 1 - u;
    return 3 * m * m * u * a + 3 * m * u * u * b + u * u * u;
  };
  auto dbez = [](double a, double b, double u) {
    const double m = 1 - u;
    return 3 * m * m * a + 6 * m * u * (b - a) + 3 * u * u * (1 - b);
  };
  // Solve x(u) = x: Newton first, bisection when the slope is flat.
  double u = x;
  for (int i = 0; i < 8; ++i) {
    const double err = bez(x1, x2, u) - x;
    if (std::abs(err) < 1e-9) return bez(y1, y2, u);
    const double d = dbez(x1, x2, u);
    if (std::abs(d) < 1e-6) break;
    u = std::clamp(u - err / d, 0.0, 1.0);
  }
  double lo = 0, hi = 1;
  u = x;
  for (int i = 0; i < 60; ++i) {
    const double v = bez(x1, x2, u);
    if (std::abs(v - x) < 1e-10) break;
    (v < x ? lo : hi) = u;
    u = (lo + hi) / 2;
  }
  return bez(y1, y2, u);
}

double TimingCurve::progress(double t) const {
  if (t <= delay) return 0;
  if (duration <= 0) return 1;
  return valueAt((t - delay) / duration);
}

QEasingCurve TimingCurve::easing() const {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

bool desktopReducesMotion() {
  const auto enabled = GSettingsReader::readBool("org.gnome.desktop.interface", "enable-animations");
  return enabled.has_value() && !*enabled;
}

namespace {
class SteadyClock final : public MotionClock {
 public:
  SteadyClock() { timer_.start(); }
  double now() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }

 private:
  QElapsedTimer timer_;
};
SteadyClock& steadyClock() {
  static SteadyClock clock;
  return clock;
}
}  // namespace

MotionTicker& MotionTicker::shared() {
  return KitContext::required().service<MotionTicker>(
      [](KitContext&) { return std::unique_ptr<MotionTicker>(new MotionTicker()); });
}

MotionTicker::MotionTicker() {
  timer_.setInterval(intervalMs);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &MotionTicker::tick);
}

MotionTicker::~MotionTicker() {
  // A value that outlives the ticker rests where it was headed and never asks for it again.
  for (AnimatedValue* v : running_) {
    v->running_ = false;
    v->from_ = v->target_;
  }
}

double MotionTicker::now() const { return clock_ != nullptr ? clock_->now() : steadyClock().now(); }

void MotionTicker::setClock(MotionClock* clock) {
  clock_ = clock;
  if (clock_ != nullptr)
    timer_.stop();
  else if (!running_.empty())
    timer_.start();
}

void MotionTicker::add(AnimatedValue* value) {
  if (std::find(running_.begin(), running_.end(), value) == running_.end()) running_.push_back(value);
  if (clock_ == nullptr && !timer_.isActive()) timer_.start();
}

void MotionTicker::remove(AnimatedValue* value) {
  std::erase(running_, value);
  if (running_.empty()) timer_.stop();
}

void MotionTicker::tick() {
  const auto values = running_;
  // A callback may end or destroy other values: each is looked up again before it is touched.
  const auto stillRunning = [this](AnimatedValue* v) {
    return std::find(running_.begin(), running_.end(), v) != running_.end();
  };
  for (AnimatedValue* v : values) {
    if (!stillRunning(v)) continue;
    if (v->owner_) v->owner_->update();
    if (v->onChange_ && v->isRunning()) v->onChange_(v->value());
    if (stillRunning(v)) v->stopIfDone();
  }
}

void MotionTicker::finishAll() {
  const auto values = running_;
  for (AnimatedValue* v : values)
    if (std::find(running_.begin(), running_.end(), v) != running_.end()) v->finish();
}

AnimatedValue::AnimatedValue(double initial, QWidget* owner) : owner_(owner), from_(initial), target_(initial) {}

AnimatedValue::~AnimatedValue() {
  if (running_) MotionTicker::shared().remove(this);
}

void AnimatedValue::animateTo(double target, const MotionCurve& curve, double delay) {
  auto& ticker = MotionTicker::shared();
  const double current = value();
  const double speed = velocity();
  if (!running_ && current == target) {
    // Already there: the move arrives at once.
    arrive();
    return;
  }
  from_ = current;
  startVelocity_ = speed;
  target_ = target;
  startTime_ = ticker.now() + std::max(0.0, delay);
  curve_ = curve;
  running_ = true;
  ticker.add(this);
  if (owner_) owner_->update();
}

void AnimatedValue::jumpTo(double target) {
  from_ = target_ = target;
  startVelocity_ = 0;
  if (running_) {
    running_ = false;
    MotionTicker::shared().remove(this);
  }
  if (owner_) owner_->update();
}

double AnimatedValue::value() const {
  // Settled but not yet ticked: already at the target, exactly.
  if (!isRunning()) return target_;
  const double t = MotionTicker::shared().now() - startTime_;
  if (const auto* spring = std::get_if<SpringSpec>(&curve_))
    return target_ + springAt(*spring, {from_ - target_, startVelocity_}, t).offset;
  const auto& timing = std::get<TimingCurve>(curve_);
  return from_ + (target_ - from_) * timing.progress(t);
}

double AnimatedValue::velocity() const {
  if (!running_) return 0;
  const double t = MotionTicker::shared().now() - startTime_;
  if (const auto* spring = std::get_if<SpringSpec>(&curve_))
    return springAt(*spring, {from_ - target_, startVelocity_}, t).velocity;
  const auto& timing = std::get<TimingCurve>(curve_);
  constexpr double h = 1e-4;
  return (target_ - from_) * (timing.progress(t + h) - timing.progress(t)) / h;
}

bool AnimatedValue::isRunning() const {
  if (!running_) return false;
  const double t = MotionTicker::shared().now() - startTime_;
  if (const auto* spring = std::get_if<SpringSpec>(&curve_)) {
    const double distance = std::max(std::abs(from_ - target_), std::abs(startVelocity_) / spring->omega0());
    if (distance == 0) return false;
    const SpringState s = springAt(*spring, {from_ - target_, startVelocity_}, t);
    return !(std::abs(s.offset) / distance < QuorvaleMotion::settleThreshold &&
             std::abs(s.velocity) / spring->omega0() / distance < QuorvaleMotion::settleThreshold);
  }
  const auto& timing = std::get<TimingCurve>(curve_);
  return t < timing.delay + timing.duration;
}

void AnimatedValue::stopIfDone() {
  if (running_ && !isRunning()) arrive();
}

void AnimatedValue::finish() {
  if (running_)
    arrive();
  else
    jumpTo(target_);
}

void AnimatedValue::arrive() {
  jumpTo(target_);
  // Copies: a callback may replace the callbacks or destroy this value.
  const auto onChange = onChange_;
  const auto onFinished = onFinished_;
  if (onChange) onChange(target_);
  if (onFinished) onFinished();
}

namespace {
// Long enough never to end by itself.
constexpr double kForever = 1e9;
}  // namespace

MotionPulse::MotionPulse(QWidget* owner) : loop_(0, owner) {}

void MotionPulse::start() {
  if (loop_.isRunning()) return;
  startedAt_ = MotionTicker::shared().now();
  loop_.jumpTo(0);
  loop_.animateTo(1, TimingCurve::linear(kForever));
}

void MotionPulse::stop() { loop_.jumpTo(0); }

void MotionPulse::setOnTick(std::function<void(double elapsed)> onTick) {
  if (!onTick) {
    loop_.setOnChange(nullptr);
    return;
  }
  // Not on a finish (the gallery's frozen frames end every value): only while it runs.
  loop_.setOnChange([this, onTick = std::move(onTick)](double) {
    if (loop_.isRunning()) onTick(elapsed());
  });
}

double MotionPulse::elapsed() const { return loop_.isRunning() ? MotionTicker::shared().now() - startedAt_ : 0; }

namespace {
// The fade of one window, owned by it.
class WindowFade final : public QObject {
 public:
  explicit WindowFade(QWidget* window) : QObject(window) {
    setObjectName(QStringLiteral("quorvale-window-fade"));
    opacity_.setOnChange([window](double v) {
      window->setWindowOpacity(std::clamp(v, 0.0, 1.0));
      // A tick is a timer, not an event from the server: the change is sent now, not at the next one.
      flushWindowSystem();
    });
  }
  AnimatedValue opacity_;
};
}  // namespace

void fadeWindowOpacity(QWidget* window, double target, const MotionCurve& curve, std::function<void()> done) {
  if (window == nullptr) return;
  // Found by its name: the class is private to this file.
  auto* fade = static_cast<WindowFade*>(
      window->findChild<QObject*>(QStringLiteral("quorvale-window-fade"), Qt::FindDirectChildrenOnly));
  if (fade == nullptr) fade = new WindowFade(window);
  fade->opacity_.setOnFinished(std::move(done));
  fade->opacity_.jumpTo(window->windowOpacity());
  fade->opacity_.animateTo(target, curve);
}

TextFade::TextFade(const QString& text, QWidget* owner) : text_(text) { fade_.setOwner(owner); }

void TextFade::set(const QString& text, const MotionCurve& curve) {
  if (text == text_) return;
  previous_ = text_;
  text_ = text;
  fade_.jumpTo(0);
  fade_.animateTo(1, curve);
}

std::pair<double, double> TextFade::opacities() const {
  const double p = std::clamp(fade_.value(), 0.0, 1.0);
  return {previous_.isEmpty() || p >= 1 ? 0.0 : 1.0 - p, p};
}

CrossFadeLabel::CrossFadeLabel(QWidget* parent)
    : QWidget(parent), curve_(QuorvaleMotion::standard()), colour_(House::ink()) {
  fade_.setOwner(this);
  setFont(HouseFont::font(13));
}

void CrossFadeLabel::setText(const QString& text) {
  if (text == text_) return;
  previous_ = text_;
  text_ = text;
  fade_.jumpTo(0);
  fade_.animateTo(1, curve_);
  updateGeometry();
}

void CrossFadeLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void CrossFadeLabel::setColour(const DynamicColour& colour) {
  colour_ = colour;
  update();
}

std::pair<double, double> CrossFadeLabel::opacities() const {
  const double p = std::clamp(fade_.value(), 0.0, 1.0);
  return {previous_.isEmpty() ? 0.0 : 1.0 - p, p};
}

QSize CrossFadeLabel::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text_) + 2, fm.height()};
}

void CrossFadeLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(colour_.resolve(this));
  const auto [oldOpacity, newOpacity] = opacities();
  const QFontMetrics fm(font());
  // Text is data: drawn plain and elided, never read as markup.
  auto draw = [&](const QString& s, double opacity) {
    if (opacity <= 0 || s.isEmpty()) return;
    p.setOpacity(opacity);
    p.drawText(rect(), static_cast<int>(alignment_), fm.elidedText(s, Qt::ElideRight, width()));
  };
  draw(previous_, oldOpacity);
  draw(text_, newOpacity);
}

}  // namespace quorvale
