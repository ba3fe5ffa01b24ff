#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"

#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QuorvaleKit/system/DevTool.h"

namespace quorvale {

namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Days from 1970-01-01 to year/month/day in the proleptic Gregorian calendar (years begin in March).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t daysInMonth(std::int64_t y, std::int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

std::optional<std::int64_t> digits(std::string_view text, std::size_t at, std::size_t n) {
  if (at + n > text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Fraction digits as the sum of each digit times 0.1, 0.01, …
double fraction(std::string_view digitsText) {
  double value = 0;
  double scale = 0.1;
  for (const char c : digitsText) {
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value;
}

}  // namespace

bool AIUsageJSONLine::equals(AIUsageByteRange range, std::string_view name) const {
  if (range.size() != static_cast<std::int64_t>(name.size())) return false;
  return name.empty() || std::memcmp(bytes + range.start, name.data(), name.size()) == 0;
}

void AIUsageJSONLine::skipWhitespace() {
  while (position < count && isWhitespace(bytes[position])) ++position;
}

std::optional<AIUsageByteRange> AIUsageJSONLine::scanString() {
  const std::int64_t open = position;
  const std::int64_t first = open + 1;
  std::int64_t search = first;
  while (search < count) {
    const void* found = std::memchr(bytes + search, '"', static_cast<std::size_t>(count - search));
    if (found == nullptr) break;
    const std::int64_t quote = static_cast<const char*>(found) - bytes;
    std::int64_t backslashes = 0;
    for (std::int64_t i = quote - 1; i >= first && bytes[i] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 0) {
      position = quote + 1;
      return AIUsageByteRange{first, quote};
    }
    search = quote + 1;
  }
  position = count;
  return std::nullopt;
}

std::optional<AIUsageByteRange> AIUsageJSONLine::readKey() {
  skipWhitespace();
  if (atEnd() || bytes[position] != '"') return std::nullopt;
  const auto key = scanString();
  if (!key) return std::nullopt;
  skipWhitespace();
  if (atEnd() || bytes[position] != ':') return std::nullopt;
  ++position;
  return key;
}

std::optional<AIUsageByteRange> AIUsageJSONLine::readString() {
  skipWhitespace();
  if (atEnd()) return std::nullopt;
  if (bytes[position] != '"') {
    skipValue();
    return std::nullopt;
  }
  return scanString();
}

bool AIUsageJSONLine::skipValue() {
  skipWhitespace();
  if (atEnd()) return false;
  const char first = bytes[position];
  if (first == '"') return scanString().has_value();
  if (first == '{' || first == '[') {
    std::int64_t depth = 0;
    while (position < count) {
      const char c = bytes[position];
      if (c == '"') {
        if (!scanString()) return false;
        continue;
      }
      ++position;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }
  while (position < count) {
    const char c = bytes[position];
    if (isWhitespace(c) || c == ',' || c == ']' || c == '}') break;
    ++position;
  }
  return true;
}

namespace {

bool beginContainer(AIUsageJSONLine& line, char open, char close) {
  line.skipWhitespace();
  if (line.atEnd()) return false;
  if (line.bytes[line.position] != open) {
    line.skipValue();
    return false;
  }
  ++line.position;
  line.skipWhitespace();
  if (!line.atEnd() && line.bytes[line.position] == close) {
    ++line.position;
    return false;
  }
  return true;
}

}  // namespace

bool AIUsageJSONLine::beginObject() { return beginContainer(*this, '{', '}'); }
bool AIUsageJSONLine::beginArray() { return beginContainer(*this, '[', ']'); }

bool AIUsageJSONLine::nextMember() {
  skipWhitespace();
  if (atEnd()) return false;
  return bytes[position++] == ',';
}

std::int64_t AIUsageJSONLine::readCount() {
  skipWhitespace();
  std::int64_t value = 0;
  while (position < count && isDigit(bytes[position])) {
    const int digit = bytes[position] - '0';
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    ++position;
  }
  skipValue();
  return value;
}

std::optional<double> AIUsageJSONLine::parseTimestamp(std::string_view text) {
  const std::size_t n = text.size();
  const bool layout = n >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
                      text[16] == ':' && text[n - 1] == 'Z';
  if (layout) {
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    bool shape = year && month && day && hour && minute && second;
    std::string_view fractionDigits;
    if (shape) {
      if (text[19] == '.') {
        fractionDigits = text.substr(20, n - 21);
        for (const char c : fractionDigits) shape = shape && isDigit(c);
      } else {
        shape = n == 20;
      }
    }
    if (shape && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31 && *hour <= 23 && *minute <= 59 &&
        *second <= 60) {
      return static_cast<double>(daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second) +
             fraction(fractionDigits);
    }
  }
  return parseISODate(DevTool::repairUtf8(std::string(text)));
}

std::optional<double> AIUsageJSONLine::parseISODate(std::string_view text) {
  // date-time = full-date "T" partial-time time-offset
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  std::size_t at = 19;
  double part = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t begin = ++at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == begin) return std::nullopt;
    part = fraction(text.substr(begin, at - begin));
  }
  if (at >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (text[at] == 'Z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto offsetHour = digits(text, at + 1, 2), offsetMinute = digits(text, at + 4, 2);
    if (!offsetHour || !offsetMinute || text[at + 3] != ':' || *offsetHour > 23 || *offsetMinute > 59)
      return std::nullopt;
    offset = (*offsetHour * 3600 + *offsetMinute * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return static_cast<double>(daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                             offset) +
         part;
}

namespace AIUsageJSONValue {

namespace {

std::optional<double> numericText(const std::string& text) {
  if (text.empty() || isWhitespace(text.front()) || text.front() == '\v' || text.front() == '\f') return std::nullopt;
  // The C locale, whatever locale the application switched to.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> number(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return numericText(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> date(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (const auto seconds = numericText(text)) return seconds;
  return AIUsageJSONLine::parseISODate(text);
}

}  // namespace AIUsageJSONValue

double AIUsagePace::uptimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double AIUsagePace::threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

AIUsagePace AIUsagePace::start(double share) { return {share, uptimeSeconds(), threadCpuSeconds()}; }

std::optional<double> AIUsagePace::pause(double wallNow, double cpuNow) const {
  const double used = (cpuNow - cpu) - 0.04;  // the first 40 ms are free
  if (used <= 0) return std::nullopt;
  const double ahead = used / share - (wallNow - wall);
  if (ahead <= 0.01) return std::nullopt;
  return std::min(ahead, 0.5);
}

void AIUsagePace::throttle() const {
  if (const auto seconds = pause(uptimeSeconds(), threadCpuSeconds()))
    usleep(static_cast<useconds_t>(*seconds * 1'000'000));
}

std::uint64_t aiUsageHash(std::string_view bytes, std::uint64_t seed) {
  // FNV-1a, the seed folded into the offset basis.
  std::uint64_t hash = 14695981039346656037ull ^ seed;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

void AIUsageReplies::record(std::string_view id, std::int64_t minute, std::int64_t tokens) {
  replies[aiUsageHash(id)] = Entry{minute, tokens};
}

std::map<std::int64_t, std::int64_t> AIUsageReplies::minutes(std::int64_t since) {
  std::erase_if(replies, [since](const auto& entry) { return entry.second.minute < since; });
  std::map<std::int64_t, std::int64_t> totals;
  for (const auto& [key, entry] : replies) totals[entry.minute] = addTokens(totals[entry.minute], entry.tokens);
  return totals;
}

}  // namespace quorvale
