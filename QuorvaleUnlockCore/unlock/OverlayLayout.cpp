#include "QuorvaleUnlockCore/unlock/OverlayLayout.h"

#include <algorithm>
#include <cmath>

namespace quorvale {

OverlayLayout::OverlayLayout(double screenWidth, double topSafeInset, std::optional<double> leftAreaWidth,
                             std::optional<double> rightAreaWidth, double menuBarHeight) {
  if (leftAreaWidth && rightAreaWidth && topSafeInset > 0) {
    const double notchWidth = screenWidth - *leftAreaWidth - *rightAreaWidth;
    if (notchWidth > minimumNotchWidth) {
      hasNotch = true;
      closedSize = {notchWidth, topSafeInset};
      topInset = 0;
      return;
    }
  }
  hasNotch = false;
  closedSize = closedPill;
  topInset = std::max(menuBarHeight, 0.0) + pillGap;
}

Size OverlayLayout::openSize() const {
  if (!hasNotch) return openPill;
  return {std::max(openMinimumWidth, closedSize.width + openGrowth), closedSize.height + openGrowth};
}

Rect OverlayLayout::frame(const Rect& screenFrame) const {
  const Size open = openSize();
  const double width = open.width + windowExtraWidth;
  const double height = topInset + open.height + windowExtraHeight;
  // std::round takes halves away from zero, as the placement wants.
  const double x = std::round(screenFrame.midX() - width / 2);
  const double y = screenFrame.maxY() - height;
  return {x, y, width, height};
}

}  // namespace quorvale
