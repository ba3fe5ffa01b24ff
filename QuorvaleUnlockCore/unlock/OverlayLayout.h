#pragma once
// The geometry of the lock-screen island: a notch island or a pill under the top panel, its
// closed and open sizes, and its window's frame. Rectangles here have y growing upwards.

#include <optional>

#include "QuorvaleKit/foundation/Geometry.h"

namespace quorvale {

struct OverlayLayout {
  static constexpr Size closedPill{124, 28};
  static constexpr Size openPill{232, 92};
  static constexpr double minimumNotchWidth = 40;  // a notch must be wider than this
  static constexpr double pillGap = 6;             // below the top panel
  static constexpr double openMinimumWidth = 232;
  static constexpr double openGrowth = 64;  // beyond the notch, in each dimension
  static constexpr double windowExtraWidth = 56;
  static constexpr double windowExtraHeight = 28;  // below the open island

  bool hasNotch = false;
  Size closedSize = closedPill;
  double topInset = 0;

  // leftAreaWidth/rightAreaWidth: the unobscured areas beside a camera housing, none when the screen
  // reports none; topSafeInset: the notch's height, 0 elsewhere.
  OverlayLayout(double screenWidth, double topSafeInset, std::optional<double> leftAreaWidth,
                std::optional<double> rightAreaWidth, double menuBarHeight);

  Size openSize() const;
  // The window hangs from the screen's top edge (its maximum y), centred.
  Rect frame(const Rect& screenFrame) const;

  friend bool operator==(const OverlayLayout&, const OverlayLayout&) = default;
};

}  // namespace quorvale
