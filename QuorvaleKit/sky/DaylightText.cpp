#include "QuorvaleKit/sky/DaylightText.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace quorvale::DaylightText {

namespace {

// Halves away from zero; none when the value is not finite or leaves the 64-bit range.
std::optional<std::int64_t> rounded(double x) {
  const double r = std::round(x);
  if (!std::isfinite(r) || r >= 9.2e18 || r <= -9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::string duration(double seconds) {
  const auto mm = rounded(seconds / 60.0);
  if (!mm) return "0m";
  const std::int64_t m = *mm;
  const std::int64_t h = m / 60;
  const std::int64_t r = m - 60 * h;
  if (m >= -59 && m <= 59) return fmt::format("{}m", r);
  if (r == 0) return fmt::format("{}h", h);
  return fmt::format("{}h {}m", h, r);
}

std::string change(double today, double yesterday) {
  const double diff = today - yesterday;
  const auto nn = rounded(std::fabs(diff));
  if (!nn || *nn < 1) return "Same as yesterday";
  const std::int64_t n = *nn;
  std::string amount;
  if (n < 60) {
    amount = fmt::format("{}s", n);
  } else if (n < 3600) {
    const std::int64_t q = n / 60, p = n - 60 * q;
    amount = p != 0 ? fmt::format("{}m {}s", q, p) : fmt::format("{}m", q);
  } else {
    amount = duration(std::fabs(diff));
  }
  return fmt::format("{} {} than yesterday", amount, diff > 0 ? "longer" : "shorter");
}

}  // namespace quorvale::DaylightText
