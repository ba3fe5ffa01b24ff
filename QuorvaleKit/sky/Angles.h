#pragma once
// Degrees and radians, which every sky calculator turns between.

#include <numbers>

namespace quorvale::angles {

inline constexpr double kPi = std::numbers::pi;
// Radians in a degree, and degrees in a radian.
inline constexpr double kRad = kPi / 180.0;
inline constexpr double kDeg = 180.0 / kPi;

}  // namespace quorvale::angles
