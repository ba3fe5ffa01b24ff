#pragma once
// A row of a settings list on a raised module: an optional symbol in a round well, a title with an
// optional wrapping subtitle, and the caller's control at the trailing end. `SwitchRow` is the
// common on/off case. The row draws no hover state; it only reports the pointer to the caller.

#include <QRectF>
#include <QWidget>
#include <optional>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

struct SettingRowMetrics {
  static constexpr double well = 34;
  static constexpr double spacing = 12;
  static constexpr double leadingWithWell = 12;
  static constexpr double leadingWithoutWell = 16;
  static constexpr double trailing = 14;
  static constexpr double vertical = 13;
  static constexpr double textSpacing = 1;
  static constexpr double cornerRadius = 21;
};

struct SettingRowLayout {
  std::optional<QRectF> well;
  QRectF title;
  std::optional<QRectF> subtitle;
  QRectF control;
  double height;
  bool operator==(const SettingRowLayout&) const = default;
};
// `textHeight(width)` gives {title height, subtitle height (0 without one)} at a column width.
SettingRowLayout settingRowLayout(double width, bool hasWell, bool hasSubtitle, QSizeF control,
                                  const std::function<std::pair<double, double>(double)>& textHeight);

// The well of a row or a tile: a symbol on a circle, lit (white on the tint) or at rest.
void paintSymbolWell(QPainter& painter, const QRectF& rect, const QString& symbol, double lit, const QColor& tint,
                     Appearance appearance);

class SettingRow : public QWidget {
  Q_OBJECT
 public:
  // Takes `control` (may be null for a row without one).
  SettingRow(std::optional<QString> symbol, bool symbolOn, const QString& title, std::optional<QString> subtitle,
             QWidget* control, QWidget* parent = nullptr);
  void setSymbolOn(bool on);
  bool symbolOn() const { return symbolOn_; }
  void setSymbol(std::optional<QString> symbol);
  void setSubtitle(std::optional<QString> subtitle);
  QWidget* control() const { return control_; }
  // The colour the lit well takes here: the nearest `settingTint`, else the accent.
  QColor litColour() const;
  SettingRowLayout currentLayout() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void hoverChanged(bool inside);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  SettingRowLayout layoutFor(double width) const;
  std::optional<QString> symbol_;
  bool symbolOn_;
  QString title_;
  std::optional<QString> subtitle_;
  QWidget* control_;
  AnimatedValue lit_;
  TextFade subtitleFade_;
};

class SwitchRow : public SettingRow {
  Q_OBJECT
 public:
  SwitchRow(std::optional<QString> symbol, const QString& title, std::optional<QString> subtitle, bool on,
            QWidget* parent = nullptr);
  HouseSwitch* houseSwitch() const { return switch_; }
  bool isOn() const { return switch_->isOn(); }
  // The caller's value: lights the well and moves the switch.
  void setOn(bool on);

 signals:
  void changeRequested(bool on);

 private:
  HouseSwitch* switch_;
};

}  // namespace quorvale
