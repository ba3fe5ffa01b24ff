#include "QuorvaleKit/content/ContentText.h"

#include <ctime>

#include "QuorvaleKit/foundation/TextOrder.h"
#include "QuorvaleKit/foundation/TextUnits.h"

namespace quorvale::content {
bool isSpace(char32_t c) { return TextOrder::isBlank(c); }

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

std::string trimmed(std::string_view text) { return std::string(TextOrder::trimWhere(text, TextOrder::isWhiteSpace)); }

std::string trimmedSpaces(std::string_view text) { return std::string(TextOrder::trimWhere(text, TextOrder::isBlank)); }

std::string title(std::string_view text, std::size_t maximum) {
  return textunits::prefixCharacters(trimmed(text), maximum);
}

namespace {

int digits(std::string_view s, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<TimePoint> parseIso8601(std::string_view s) {
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  const std::string_view zone = s.substr(19);
  int offset = 0;
  if (zone == "Z") {
    offset = 0;
  } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const int oh = digits(zone, 1, 2), om = digits(zone, zone.size() == 6 ? 4 : 3, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const time_t t = ::timegm(&tm);
  // timegm rolls 31 April over into May: such a date is not one.
  std::tm back{};
  ::gmtime_r(&t, &back);
  if (back.tm_mday != day) return std::nullopt;
  return fromUnixSeconds(static_cast<double>(t) - offset);
}

std::optional<Uuid> readUuid(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return Uuid::parse(value.get_ref<const std::string&>());
}

}  // namespace quorvale::content
