#pragma once
// The house switch and slider: painted capsules with a white knob. Their values belong to the
// caller: a click or drag asks for a new value (a signal) and shows it once the caller sets it.

#include <QAbstractButton>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

// The kit's own fixed words, looked up for translation.
QString houseOnText();
QString houseOffText();

// A keyboard focus ring just inside a shape's edge, in the accent colour.
void paintFocusRing(QPainter& painter, const QPainterPath& shape);

// Disables an input (while what was typed is checked) without handing the keyboard on: left to itself,
// Qt gives a disabled widget's focus to the next control, where a second Return would press it. While
// the input is disabled `holder` keeps the keyboard; the input gets it back once enabled, if it had it.
class KeyboardHold {
 public:
  KeyboardHold(QWidget* input, QWidget* holder) : input_(input), holder_(holder) {}
  void setInputEnabled(bool enabled);

 private:
  QWidget* input_;
  QWidget* holder_;
  bool refocus_ = false;
};

struct SwitchGeometry {
  QRectF track;
  QRectF knob;
  bool operator==(const SwitchGeometry&) const = default;
};
// `progress` runs from 0 (off, knob at the leading end) to 1 (on, trailing end).
SwitchGeometry switchGeometry(QSizeF size, double progress);

class HouseSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  HouseSwitch(const QString& title, bool on, QSizeF size, QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  // The caller's value; the knob slides and the colour cross-fades with the quick spring.
  void setOn(bool on);
  QString title() const { return title_; }
  QString accessibleValue() const;
  double knobProgress() const { return progress_.value(); }
  QSize sizeHint() const override;

 signals:
  // A click, Space or Return asks for the opposite value; nothing changes until setOn.
  void changeRequested(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QString title_;
  bool on_;
  QSizeF size_;
  AnimatedValue progress_;
};

struct SliderLayout {
  double span;      // never below 0.0001
  double value;     // clamped into the range
  double fraction;  // 0..1 along the travel
  double knobX;     // knob centre from the leading edge
  QRectF track;
  QRectF fill;
  QRectF knob;
  bool operator==(const SliderLayout&) const = default;
};
SliderLayout sliderLayout(double width, double value, double lower, double upper, double knob);
// The value a pointer at `x` asks for (a click sets it directly; no stepping).
double sliderValueAt(double x, double width, double lower, double upper, double knob);
// Twenty steps across the range, clamped to its ends.
double sliderIncremented(double value, double lower, double upper);
double sliderDecremented(double value, double lower, double upper);
// The value read out: rounded half away from zero; nothing for values that are not finite or
// do not fit a 64-bit integer.
std::optional<QString> sliderAccessibleValue(double value);

class HouseSlider : public QWidget {
  Q_OBJECT
 public:
  HouseSlider(const QString& title, double value, double lower, double upper, double knob, QWidget* parent = nullptr);
  double value() const { return value_; }
  double lower() const { return lower_; }
  double upper() const { return upper_; }
  QString title() const { return title_; }
  // The caller's value; drawn clamped, kept as given.
  void setValue(double value);
  void requestIncrement();
  void requestDecrement();
  QSize sizeHint() const override;

 signals:
  // A drag, click, arrow key or assistive adjustment asks for a value.
  void valueRequested(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void requestAt(double x);
  QString title_;
  double value_, lower_, upper_, knob_;
};

// Installs the accessibility of the house controls (once; later calls do nothing).
void installHouseAccessibility();

}  // namespace quorvale
