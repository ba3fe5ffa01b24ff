#pragma once
// Version numbers, the two update tests on version texts, and the product's brand constants.
// Pure values: any thread may use them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

// A dotted version with an optional pre-release ("1.2.3", "v2.0-rc1"). Missing components count as 0.
struct AppVersion {
  std::vector<std::int64_t> numbers;  // never empty when parsed
  std::optional<std::string> prerelease;

  // None when the text is not a version.
  static std::optional<AppVersion> parse(std::string_view text);
  std::int64_t major() const { return numbers.empty() ? 0 : numbers.front(); }
  std::string description() const;

  // Numbers compare with missing components as 0; pre-releases must match exactly.
  friend bool operator==(const AppVersion& a, const AppVersion& b);
  // A pre-release sorts before its release; two pre-releases by a numeric-aware text order.
  friend bool operator<(const AppVersion& a, const AppVersion& b);
  friend bool operator>(const AppVersion& a, const AppVersion& b) { return b < a; }
  friend bool operator<=(const AppVersion& a, const AppVersion& b) { return !(b < a); }
  friend bool operator>=(const AppVersion& a, const AppVersion& b) { return !(a < b); }
};

// Runs of digits compare as numbers (leading zeros ignored), everything else byte by byte.
int numericAwareCompare(std::string_view a, std::string_view b);

namespace UpdatePolicy {
// Both parse and the candidate is greater.
bool isNewer(std::string_view candidate, std::string_view current);
// Both parse, current < candidate, and they share the major number.
bool isUpdateWithinMajor(std::string_view from, std::string_view to);
}  // namespace UpdatePolicy

namespace Brand {
inline constexpr std::string_view name = "Quorvale";
inline constexpr std::string_view bundlePrefix = "app.kelpmarrows.";
inline constexpr std::string_view slug = "quorvale";
}  // namespace Brand

// Update channels have no members of their own: the one channel is Brand::slug.
namespace UpdateChannel {
inline constexpr std::string_view name = Brand::slug;
}  // namespace UpdateChannel

}  // namespace quorvale
