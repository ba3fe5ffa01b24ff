#pragma once
// A choosable row of a column page (a well, a title, an optional subtitle): hovering tints it, a
// selected row is an accent pill with white text. A click asks the caller to choose; the row
// never selects itself. Plus the well and the well symbol that go in its leading slot.

#include <QAbstractButton>
#include <QColor>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

struct ColumnRowStyle {
  double height = 44;
  double titleSize = 13.5;
  double inset = 6;
  double gap = 12;
  bool operator==(const ColumnRowStyle&) const = default;
};

struct ColumnRowLayout {
  QRectF well;
  QRectF title;
  std::optional<QRectF> subtitle;
  QRectF pill;  // the selected or hovered background: full width, 2 in from top and bottom
  double height;
  bool operator==(const ColumnRowLayout&) const = default;
};
ColumnRowLayout columnRowLayout(double width, QSizeF well, double titleHeight, std::optional<double> subtitleHeight,
                                const ColumnRowStyle& style);

enum class RowBackground { none, hover, selected };
// Selected wins over hovering.
RowBackground columnRowBackground(bool selected, bool hovering);

// A rounded-square (corner 0.31 of its size) or round well; near-white when selected.
class RowWell : public QWidget {
  Q_OBJECT
 public:
  RowWell(QWidget* content, bool selected = false, double size = 32, bool round = false, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  double cornerRadius() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
  bool selected_;
  double size_;
  bool round_;
};

// A symbol sized and coloured for a well: the tint when given, else accent when selected, else ink.
class WellSymbol : public QWidget {
  Q_OBJECT
 public:
  WellSymbol(const QString& symbol, std::optional<QColor> tint = std::nullopt, bool selected = false, double size = 15,
             QWidget* parent = nullptr);
  void setSelected(bool selected);
  QColor colour() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  std::optional<QColor> tint_;
  bool selected_;
  double size_;
};

class ColumnRow : public QAbstractButton {
  Q_OBJECT
 public:
  // Takes `well` (may be null).
  ColumnRow(const QString& title, std::optional<QString> subtitle, bool selected, QWidget* well,
            ColumnRowStyle style = {}, QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }
  // The caller's choice; the pill and the text colours move with the standard spring.
  void setSelected(bool selected);
  bool isHovering() const { return hovering_; }
  RowBackground background() const { return columnRowBackground(selected_, hovering_); }
  ColumnRowLayout currentLayout() const;
  QSize sizeHint() const override;

 signals:
  // A click anywhere on the row (the caller decides what becomes selected).
  void chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  std::optional<QString> subtitle_;
  bool selected_;
  bool hovering_ = false;
  QWidget* well_;
  ColumnRowStyle style_;
  AnimatedValue selectedFade_;
  AnimatedValue hoverFade_;
};

}  // namespace quorvale
