#pragma once
// The house motion: five spring presets, our own spring solver, cubic-Bezier timings, and
// animated values advanced by one ticker whose clock tests and the gallery replace.

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <variant>
#include <vector>

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {

struct SpringSpec {
  double response = 0.24;        // seconds: the undamped period, so omega0 = 2 pi / response
  double dampingFraction = 1.0;  // 1 is critical; below 1 overshoots
  double blendDuration = 0;      // kept for completeness; every preset has 0
  bool operator==(const SpringSpec&) const = default;
  double omega0() const;
};

namespace QuorvaleMotion {
const SpringSpec& standard();
const SpringSpec& quick();
const SpringSpec& springy();
const SpringSpec& relaxed();
const SpringSpec& slow();
// A spring is at rest once both its distance and its speed are within this share of the move
// (0.1 %, a tenth of a pixel on a 100-pixel move): below what anyone can see.
inline constexpr double settleThreshold = 0.001;
}  // namespace QuorvaleMotion

// Position and velocity of a spring as an offset from its target.
struct SpringState {
  double offset = 0;
  double velocity = 0;
};

// The damped harmonic oscillator, closed form: where a spring released at `start` is after `t`.
SpringState springAt(const SpringSpec& spec, SpringState start, double t);
// Progress 0 -> 1 of a spring released at rest (1 is the target; above 1 is overshoot).
double springProgress(const SpringSpec& spec, double t);
// When a spring released at rest from distance 1 is settled for good (see settleThreshold).
double springSettleTime(const SpringSpec& spec, double threshold = QuorvaleMotion::settleThreshold);

// A cubic-Bezier timing curve over a duration after a delay, as animation groups use.
struct TimingCurve {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  double duration = 0.25;
  double delay = 0;
  bool operator==(const TimingCurve&) const = default;

  static TimingCurve easeOut(double duration, double delay = 0) { return {0, 0, 0.58, 1, duration, delay}; }
  static TimingCurve easeInOut(double duration, double delay = 0) { return {0.42, 0, 0.58, 1, duration, delay}; }
  static TimingCurve linear(double duration, double delay = 0) { return {0, 0, 1, 1, duration, delay}; }

  // Curve value for an x in [0, 1].
  double valueAt(double x) const;
  // Progress 0 -> 1 at `t` seconds after the start (0 during the delay).
  double progress(double t) const;
  QEasingCurve easing() const;
};

using MotionCurve = std::variant<SpringSpec, TimingCurve>;

// The desktop's Reduce Motion: true when its interface settings switch animations off; false when
// it does not say (no such setting installed). Read afresh at each call.
bool desktopReducesMotion();

class MotionClock {
 public:
  virtual ~MotionClock() = default;
  virtual double now() const = 0;  // seconds, monotonic
};

class ManualMotionClock final : public MotionClock {
 public:
  double now() const override { return now_; }
  void advance(double seconds) { now_ += seconds; }
  void set(double seconds) { now_ = seconds; }

 private:
  double now_ = 0;
};

class AnimatedValue;

// The one ticker of the kit context: about 60 times a second while any value moves.
// Main thread only.
class MotionTicker : public QObject {
  Q_OBJECT
 public:
  // Between two ticks: never more than 60 a second.
  static constexpr int intervalMs = 17;
  static MotionTicker& shared();
  ~MotionTicker() override;
  double now() const;
  // Replaces the clock (nullptr restores the steady one); the ticker's timer stays off while a
  // replaced clock is in use, so time moves only by hand.
  void setClock(MotionClock* clock);
  bool usesOwnClock() const { return clock_ == nullptr; }
  // One tick: every running value repaints its widget; finished ones stop.
  void tick();
  // Ends every running value at its target (the gallery's frozen frames).
  void finishAll();
  int runningCount() const { return static_cast<int>(running_.size()); }

 private:
  friend class AnimatedValue;
  MotionTicker();
  void add(AnimatedValue* value);
  void remove(AnimatedValue* value);

  MotionClock* clock_ = nullptr;
  std::vector<AnimatedValue*> running_;
  QTimer timer_;
};

// A number that moves to its target along a spring or a timing curve. The owner widget
// repaints on every tick and reads value() in paintEvent.
class AnimatedValue {
 public:
  explicit AnimatedValue(double initial = 0, QWidget* owner = nullptr);
  ~AnimatedValue();
  AnimatedValue(const AnimatedValue&) = delete;
  AnimatedValue& operator=(const AnimatedValue&) = delete;

  void setOwner(QWidget* owner) { owner_ = owner; }
  // Called with the value on every tick while it moves, and with the target when it arrives: for
  // what is not a repaint (a window's opacity or frame).
  void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }
  // Called once each time a move arrives at its target (at once when it is there already, or when
  // finished early); not after jumpTo.
  void setOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }
  // Moves to `target`, starting `delay` seconds from now. A spring keeps the current speed, so a
  // retarget mid-flight is smooth.
  void animateTo(double target, const MotionCurve& curve, double delay = 0);
  // Cuts to `target` at once: no change or finish is announced.
  void jumpTo(double target);
  double value() const;
  double velocity() const;
  double target() const { return target_; }
  bool isRunning() const;
  // Ends a move at its target now, announcing it as if it had arrived.
  void finish();

 private:
  friend class MotionTicker;
  void stopIfDone();
  void arrive();

  QPointer<QWidget> owner_;
  double from_ = 0;
  double target_ = 0;
  double startVelocity_ = 0;
  double startTime_ = 0;
  MotionCurve curve_ = SpringSpec{};
  bool running_ = false;
  std::function<void(double)> onChange_;
  std::function<void()> onFinished_;
};

// A drawing that is a function of the ticker's time (a spinner, a looping glyph): while started,
// its owner repaints on every tick and reads elapsed().
class MotionPulse {
 public:
  explicit MotionPulse(QWidget* owner);
  // Also called with elapsed() on every tick while started: for what follows the ticker but is
  // not a repaint (a window that tracks another).
  void setOnTick(std::function<void(double elapsed)> onTick);
  void start();
  void stop();
  bool isRunning() const { return loop_.isRunning(); }
  // Seconds on the ticker's clock since start(); 0 when stopped.
  double elapsed() const;

 private:
  AnimatedValue loop_;
  double startedAt_ = 0;
};

// Moves a top-level window's opacity to `target` along `curve` on the ticker, then runs `done`.
// A later fade of the same window replaces one still running (whose `done` then never runs).
void fadeWindowOpacity(QWidget* window, double target, const MotionCurve& curve, std::function<void()> done = {});

// A text that cross-fades from its old value to a new one inside a painted view.
class TextFade {
 public:
  TextFade(const QString& text, QWidget* owner);
  // A new text fades in over the old with `curve`; the same text changes nothing.
  void set(const QString& text, const MotionCurve& curve);
  const QString& text() const { return text_; }
  const QString& previous() const { return previous_; }
  // {old, new} opacities now.
  std::pair<double, double> opacities() const;

 private:
  QString text_;
  QString previous_;
  AnimatedValue fade_{1.0};
};

// A one-line plain-text label that cross-fades from its old text to a new one.
class CrossFadeLabel : public QWidget {
  Q_OBJECT
 public:
  explicit CrossFadeLabel(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setCurve(const MotionCurve& curve) { curve_ = curve; }
  void setAlignment(Qt::Alignment alignment);
  void setColour(const DynamicColour& colour);
  // The opacities the two texts are drawn with right now: {old, new}.
  std::pair<double, double> opacities() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QString previous_;
  AnimatedValue fade_{1.0};
  MotionCurve curve_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  DynamicColour colour_;
};

}  // namespace quorvale
