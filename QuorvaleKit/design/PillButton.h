#pragma once
// The capsule push button: 30 high, prominent (white on accent) or plain (ink on a module).
// Its label keeps one line and grows the button rather than wrap when a minimum width is given.

#include <QAbstractButton>
#include <QRectF>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"

class QPainter;

namespace quorvale {

struct PillButtonStyle {
  static constexpr double standardMinWidth = 52;
  static constexpr double height = 30;
  static constexpr double leadingPadding = 11;
  static constexpr double trailingPadding = 13;
  static constexpr double iconSpacing = 6;
  bool prominent = false;
  std::optional<double> minWidth = standardMinWidth;
  bool operator==(const PillButtonStyle&) const = default;
};

// The label's frame width for a label of ideal width `labelWidth`: never below minWidth - 24.
double buttonLabelFit(double labelWidth, std::optional<double> minWidth);

struct PillLook {
  double width;
  double brightness;  // prominent only: -0.08 pressed, +0.04 hovered, else 0
  double opacity;     // 0.45 when disabled
  bool operator==(const PillLook&) const = default;
};
PillLook pillLook(const PillButtonStyle& style, double labelWidth, bool pressed, bool hovering, bool enabled);
// Hover counts only when it begins on an enabled button.
bool pillHoverOnEnter(bool enabled);

// Lighter or darker by `amount` (-1..1), alpha kept.
QColor adjustBrightness(const QColor& colour, double amount);

// A pill's body in `body`: prominent, the accent with its shadow and highlight (brighter with
// `hover` 0...1, darker while pressed); plain, a lifted module. Returns the ink for its label.
QColor paintPillBody(QPainter& painter, const QRectF& body, bool prominent, double hover, bool pressed,
                     Appearance appearance);

class PillButton : public QAbstractButton {
  Q_OBJECT
 public:
  PillButton(const QString& title, PillButtonStyle style, QWidget* parent = nullptr);
  // An optional symbol before the title.
  void setSymbol(const QString& symbol);
  const PillButtonStyle& style() const { return style_; }
  bool isHovering() const { return hovering_; }
  // The ideal width of the label (icon, gap, title) in the pill's fonts.
  double labelWidth() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  PillButtonStyle style_;
  QString symbol_;
  bool hovering_ = false;
  AnimatedValue hover_;
};

}  // namespace quorvale
