#include "QuorvaleKit/system/AppVersion.h"

#include <algorithm>
#include <charconv>

#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale {

namespace {

// The standard integer reading: an optional sign, then decimal digits, in range.
std::optional<std::int64_t> readInteger(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

int compareNumbers(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
  text = textpieces::trimmed(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::string_view numberPart = text;
  std::optional<std::string> prerelease;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    numberPart = text.substr(0, dash);
    if (dash + 1 < text.size()) prerelease = std::string(text.substr(dash + 1));
  }
  if (numberPart.empty()) return std::nullopt;
  AppVersion version;
  while (true) {
    const auto dot = numberPart.find('.');
    const auto number = readInteger(numberPart.substr(0, dot));
    if (!number) return std::nullopt;
    version.numbers.push_back(*number);
    if (dot == std::string_view::npos) break;
    numberPart.remove_prefix(dot + 1);
  }
  version.prerelease = std::move(prerelease);
  return version;
}

std::string AppVersion::description() const {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(numbers[i]);
  }
  if (prerelease) out += "-" + *prerelease;
  return out;
}

bool operator==(const AppVersion& a, const AppVersion& b) {
  return compareNumbers(a.numbers, b.numbers) == 0 && a.prerelease == b.prerelease;
}

bool operator<(const AppVersion& a, const AppVersion& b) {
  if (const int c = compareNumbers(a.numbers, b.numbers); c != 0) return c < 0;
  if (!a.prerelease) return false;
  if (!b.prerelease) return true;
  return numericAwareCompare(*a.prerelease, *b.prerelease) < 0;
}

int numericAwareCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // Same length of significant digits: text order is number order, with no overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

namespace UpdatePolicy {

bool isNewer(std::string_view candidate, std::string_view current) {
  const auto c = AppVersion::parse(candidate);
  const auto v = AppVersion::parse(current);
  return c && v && *c > *v;
}

bool isUpdateWithinMajor(std::string_view from, std::string_view to) {
  const auto a = AppVersion::parse(from);
  const auto b = AppVersion::parse(to);
  return a && b && *a < *b && a->major() == b->major();
}

}  // namespace UpdatePolicy

}  // namespace quorvale
