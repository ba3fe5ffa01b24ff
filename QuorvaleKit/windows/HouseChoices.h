#pragma once
// Welcome-page blocks: a feature row (coloured symbol tile, title, detail on a lifted module),
// a choice card that asks its caller to choose it, and the round check mark the card shows.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

class HouseFeatureRow : public QWidget {
  Q_OBJECT
 public:
  // The usual tile: a white symbol.
  HouseFeatureRow(const QString& symbol, const QColor& colour, const QString& title, const QString& detail,
                  QWidget* parent = nullptr);
  static constexpr double rowHeight = 50;
  // Room under the row for its drop shadow, which a widget cannot draw outside itself.
  static constexpr double shadowRoom = 14;
  static constexpr double tileSize = 28;
  QString title() const { return title_; }
  QString detail() const { return detail_; }
  // The one-line texts as drawn at the current width (elided at the end).
  QString shownTitle() const;
  QString shownDetail() const;
  QRectF tileRect() const;
  QSize sizeHint() const override { return {360, static_cast<int>(rowHeight + shadowRoom)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF textRect() const;
  QString symbol_;
  QColor colour_;
  QString title_, detail_;
};

class HouseCheckMark : public QWidget {
  Q_OBJECT
 public:
  explicit HouseCheckMark(bool selected, QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // The empty ring's colour in an appearance.
  static QColor ringColour(Appearance appearance);
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
  AnimatedValue fill_;
};

struct ChoiceCardLayout {
  QRectF well;
  QRectF title;
  QRectF detail;
  QRectF accessory;
  QRectF check;
  double height;
  bool operator==(const ChoiceCardLayout&) const = default;
};
// `detailHeight` is the detail's wrapped height at the text column's width (see textWidth).
ChoiceCardLayout choiceCardLayout(double width, double titleHeight, double detailHeight, double accessoryHeight);
double choiceCardTextWidth(double width);

class HouseChoiceCard : public QAbstractButton {
  Q_OBJECT
 public:
  // Takes ownership of `accessory` (may be null).
  HouseChoiceCard(const QString& symbol, const QString& title, const QString& detail, bool selected,
                  QWidget* accessory = nullptr, QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }
  // The caller's choice; the card never selects itself.
  void setSelected(bool selected);
  bool isHovering() const { return hovering_; }
  // Hover shows only on an unselected card.
  bool showsHover() const { return hovering_ && !selected_; }
  ChoiceCardLayout layoutFor(double width) const;
  HouseCheckMark* checkMark() const { return check_; }
  bool hasHeightForWidth() const override { return true; }
  // Room under the card for its drop shadow; the card's body is the rest.
  static constexpr double shadowRoom = 14;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QString symbol_, detail_;
  bool selected_;
  bool hovering_ = false;
  QPointer<QWidget> accessory_;
  HouseCheckMark* check_;
  AnimatedValue selection_;
  AnimatedValue hover_;
};

}  // namespace quorvale
