#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

namespace quorvale::LivenessScoring {

namespace {

constexpr double kMinimumSpan = 0.17453292519943295;       // 10°
constexpr double kFullStrengthExtra = 0.2617993877991494;  // 15° beyond the minimum

double clampUnit(double value) {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

}  // namespace

Parallax headTurnParallax(std::span<const LivenessFrame> frames) {
  std::vector<double> noses;
  std::vector<double> tangents;
  for (const auto& frame : frames) {
    if (!frame.noseOffsetRatio || !frame.yaw || !frame.hasReliableLandmarks) continue;
    noses.push_back(*frame.noseOffsetRatio);
    tangents.push_back(static_cast<double>(std::tan(*frame.yaw)));
  }
  if (noses.size() < 4) return {};
  const auto [lowest, highest] = std::minmax_element(tangents.begin(), tangents.end());
  const double span = std::atan(*highest) - std::atan(*lowest);
  if (!(span > kMinimumSpan)) return {};
  const auto r = correlation(noses, tangents);
  if (!r) return {};
  const auto score = static_cast<float>(clampUnit((*r + 1) * 0.5));
  const double v = (span - kMinimumSpan) / kFullStrengthExtra;
  float strength = 0.01F;
  if (v > 1) {
    strength = 1;
  } else if (v > 0) {
    strength = std::max(0.01F, static_cast<float>(v));
  }
  return {score, strength};
}

std::optional<double> correlation(std::span<const double> x, std::span<const double> y) {
  if (x.size() != y.size() || x.size() < 2) return std::nullopt;
  const auto n = static_cast<double>(x.size());
  double mx = 0;
  double my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= n;
  my /= n;
  double sxx = 0;
  double syy = 0;
  double sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (!(sxx > 0) || !(syy > 0)) return std::nullopt;
  return sxy / (std::sqrt(syy) * std::sqrt(sxx));
}

float moireLevel(float peakContrast) {
  return static_cast<float>(
      clampUnit((peakContrast - LivenessKnobs::moirePeakFloor.value) / LivenessKnobs::moirePeakSpan.value));
}

}  // namespace quorvale::LivenessScoring
