#pragma once
// A wide toggle card: a symbol in a round well, a title and an "On"/"Off" status line (with an
// optional detail). A click asks the caller to flip its value; the tile shows what it is told.

#include <QAbstractButton>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

// "On" or "Off", then " · detail" when a detail is given.
QString tileStatusLine(bool on, const std::optional<QString>& detail);

struct TileLayout {
  QRectF well;
  QRectF title;
  QRectF status;
  double height;
  bool operator==(const TileLayout&) const = default;
};
// `titleHeight` and `statusHeight` are the texts' heights at the column width (two lines at most).
TileLayout tileLayout(double width, double titleHeight, double statusHeight);

class HouseTile : public QAbstractButton {
  Q_OBJECT
 public:
  HouseTile(const QString& title, const QString& symbol, std::optional<QString> detail, bool on,
            QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  void setOn(bool on);
  void setDetail(std::optional<QString> detail);
  QString statusLine() const { return tileStatusLine(on_, detail_); }
  bool isHovering() const { return hovering_; }
  QString title() const { return text(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void changeRequested(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  TileLayout layoutFor(double width) const;
  QString symbol_;
  std::optional<QString> detail_;
  bool on_;
  bool hovering_ = false;
  AnimatedValue lit_;
  AnimatedValue hover_;
  TextFade status_;
};

}  // namespace quorvale
