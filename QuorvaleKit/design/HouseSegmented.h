#pragma once
// A row of equal segments on a raised module with an accent thumb under the selected one, and the
// thumb's placement rule on its own. A click asks the caller to select; hover is reported.

#include <QRectF>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

struct SegmentOption {
  QVariant value;
  QString title;  // shown verbatim
  std::optional<QString> symbol;
};

// The first option whose value equals the selection; 0 when none does.
int segmentSelectedIndex(const std::vector<SegmentOption>& options, const QVariant& selection);
// Whether any option is the selection (none is drawn selected otherwise).
bool segmentHasSelection(const std::vector<SegmentOption>& options, const QVariant& selection);

// Where the thumb goes in a row W x H of `count` equal segments `spacing` apart, under `index`.
QRectF segmentPillRect(int count, double index, double spacing, QSizeF size);

struct SegmentedLayout {
  QRectF row;  // the segments' row inside the 4-point padding
  std::vector<QRectF> segments;
  double segmentRadius;  // height x 0.44
  double moduleRadius;   // that + 4
  double height;         // segment height + 8
  bool operator==(const SegmentedLayout&) const = default;
};
SegmentedLayout segmentedLayout(int count, double width, double segmentHeight);
// The segment under a point, or none over a gap or outside.
std::optional<int> segmentAt(const SegmentedLayout& layout, QPointF point);

// The hover reducer: entering a segment takes the hover; leaving one clears it only if it still
// holds it.
std::optional<int> hoverAfterEnter(std::optional<int> current, int entered);
std::optional<int> hoverAfterLeave(std::optional<int> current, int left);

class HouseSegmented : public QWidget {
  Q_OBJECT
 public:
  HouseSegmented(std::vector<SegmentOption> options, QVariant selection, double segmentHeight = 34,
                 QWidget* parent = nullptr);
  void setSelection(const QVariant& selection);
  QVariant selection() const { return selection_; }
  const std::vector<SegmentOption>& options() const { return options_; }
  std::optional<int> hovered() const { return hovered_; }
  SegmentedLayout currentLayout() const;
  double thumbIndex() const { return thumb_.value(); }
  QSize sizeHint() const override;

 signals:
  void selectionRequested(const QVariant& value);
  // The value under the pointer, or an invalid QVariant when none.
  void hoverChanged(const QVariant& value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setHovered(std::optional<int> hovered);
  void pointerAt(std::optional<QPointF> point);
  std::vector<SegmentOption> options_;
  QVariant selection_;
  double segmentHeight_;
  std::optional<int> hovered_;
  std::optional<int> pressed_;
  AnimatedValue thumb_;
  AnimatedValue hoverFade_;
};

}  // namespace quorvale
