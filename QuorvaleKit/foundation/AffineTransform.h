#pragma once
// A 2D affine map in the usual six-number form: (x, y) -> (a·x + c·y + tx, b·x + d·y + ty).
// Plain value; composition and inversion are left to the callers that need them.

#include "QuorvaleKit/foundation/Geometry.h"

namespace quorvale {

struct AffineTransform {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double tx = 0;
  double ty = 0;

  static constexpr AffineTransform identity() { return {}; }

  constexpr Point apply(const Point& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace quorvale
