#include "QuorvaleKit/shared/DayStamp.h"

#include <fmt/format.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvale {

namespace {

std::unique_ptr<icu::Calendar> makeCalendar(const DayCalendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  auto zone = std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId())));
  auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

// A decimal integer with an optional leading "+"; none for anything else or on overflow.
std::optional<std::int64_t> parsePiece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<DayCalendar> DayCalendar::gregorian(std::string_view timeZoneId) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneId.data(), static_cast<std::int32_t>(timeZoneId.size())))));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return DayCalendar(std::string(timeZoneId));
}

namespace DayStamp {

std::string hostTimeZoneId() {
  // detectHostTimeZone reads the system setting afresh; ICU's default zone would stay cached. It fills
  // static buffers of ICU's and the C library's as it goes, so calls from readers' threads take turns.
  static std::mutex detecting;
  std::unique_ptr<icu::TimeZone> host;
  {
    std::lock_guard lock(detecting);
    host.reset(icu::TimeZone::detectHostTimeZone());
  }
  icu::UnicodeString id;
  if (host) host->getID(id);
  std::string utf8;
  id.toUTF8String(utf8);
  return utf8;
}

DayCalendar calendar() {
  const std::string utf8 = hostTimeZoneId();
  if (auto cal = DayCalendar::gregorian(utf8)) return *cal;
  return *DayCalendar::gregorian("UTC");
}

std::string string(TimePoint t, const DayCalendar& calendar) {
  int year = 0, month = 0, day = 0;
  if (auto cal = makeCalendar(calendar)) {
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUnixSeconds(t) * 1000.0, status);
    if (U_SUCCESS(status)) {
      UErrorCode s = U_ZERO_ERROR;
      const int y = cal->get(UCAL_YEAR, s);
      if (U_SUCCESS(s)) year = y;
      s = U_ZERO_ERROR;
      const int m = cal->get(UCAL_MONTH, s);
      if (U_SUCCESS(s)) month = m + 1;
      s = U_ZERO_ERROR;
      const int d = cal->get(UCAL_DATE, s);
      if (U_SUCCESS(s)) day = d;
    }
  }
  return fmt::format("{:04d}-{:02d}-{:02d}", year, month, day);
}

std::optional<TimePoint> date(std::string_view key, const DayCalendar& calendar) {
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('-', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (auto n = parsePiece(key.substr(start, end - start))) numbers.push_back(*n);
    }
    start = end + 1;
  }
  if (numbers.size() != 3) return std::nullopt;
  const std::int64_t year = numbers[0], month = numbers[1], day = numbers[2];
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  auto cal = makeCalendar(calendar);
  if (!cal) return std::nullopt;
  cal->clear();
  cal->set(UCAL_YEAR, static_cast<std::int32_t>(year));
  cal->set(UCAL_MONTH, static_cast<std::int32_t>(month - 1));
  cal->set(UCAL_DATE, static_cast<std::int32_t>(day));
  UErrorCode status = U_ZERO_ERROR;
  const UDate ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUnixSeconds(ms / 1000.0);
}

}  // namespace DayStamp
}  // namespace quorvale
