#include "QuorvaleKit/foundation/CivilCalendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "QuorvaleKit/foundation/IcuText.h"

namespace quorvale {

struct CivilCalendar::Impl {
  std::string zoneId;
  std::string localeId;
  std::unique_ptr<icu::Calendar> prototype;
  std::unique_ptr<icu::DateFormatSymbols> symbols;
};

namespace {

using icutext::unicode;
using icutext::utf8;

constexpr double kMillis = 1000.0;
// Julian day number of 0001-01-01 in the proleptic calendar ICU counts in.
constexpr std::int64_t kJulianDayOfEraStart = 1721426;

UDate toUDate(TimePoint t) { return toUnixSeconds(t) * kMillis; }
TimePoint fromUDate(UDate d) { return fromUnixSeconds(d / kMillis); }

// Calendars are not safe to mutate from two threads, so every call works on its own copy.
std::unique_ptr<icu::Calendar> copyAt(const CivilCalendar::Impl& impl, TimePoint t, bool& ok) {
  std::unique_ptr<icu::Calendar> cal(impl.prototype->clone());
  UErrorCode status = U_ZERO_ERROR;
  const UDate when = toUDate(t);
  ok = cal && std::isfinite(when);
  if (ok) cal->setTime(when, status);
  ok = ok && U_SUCCESS(status);
  return cal;
}

std::int64_t field(icu::Calendar& cal, UCalendarDateFields f) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t v = cal.get(f, status);
  return U_SUCCESS(status) ? v : 0;
}

std::optional<TimePoint> timeOf(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate d = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(d);
}

// `t` moved by `amount` of one field as a wall clock would; none when out of range.
std::optional<TimePoint> adding(const CivilCalendar::Impl& impl, UCalendarDateFields field, std::int64_t amount,
                                TimePoint t) {
  if (amount > std::numeric_limits<std::int32_t>::max() || amount < std::numeric_limits<std::int32_t>::min())
    return std::nullopt;
  bool ok = false;
  auto cal = copyAt(impl, t, ok);
  if (!ok) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->add(field, static_cast<std::int32_t>(amount), status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

}  // namespace

std::optional<CivilCalendar> CivilCalendar::gregorian(std::string_view timeZoneId, std::string_view locale) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(timeZoneId)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  auto impl = std::make_shared<Impl>();
  impl->zoneId = std::string(timeZoneId);
  impl->localeId = locale.empty() ? userLocale() : std::string(locale);
  const icu::Locale loc(impl->localeId.c_str());
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), loc, status);
  if (U_FAILURE(status)) return std::nullopt;
  cal->setLenient(true);
  // A wall time that happens twice (a midnight the clocks go back over) is its first instant, for every time
  // set from fields.
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  impl->prototype = std::move(cal);
  status = U_ZERO_ERROR;
  impl->symbols = std::make_unique<icu::DateFormatSymbols>(loc, status);
  if (U_FAILURE(status)) impl->symbols.reset();
  return CivilCalendar(std::move(impl));
}

std::string CivilCalendar::userLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    locale.resize(std::min(locale.find_first_of(".@"), locale.size()));
    if (locale.empty() || locale == "C" || locale == "POSIX") break;
    return locale;
  }
  return "en_US_POSIX";
}

const std::string& CivilCalendar::timeZoneId() const { return impl_->zoneId; }
const std::string& CivilCalendar::locale() const { return impl_->localeId; }

CivilCalendar::Fields CivilCalendar::fields(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  Fields f;
  if (!ok) return f;
  f.year = field(*cal, UCAL_EXTENDED_YEAR);
  f.month = field(*cal, UCAL_MONTH) + 1;
  f.day = field(*cal, UCAL_DATE);
  f.hour = field(*cal, UCAL_HOUR_OF_DAY);
  f.minute = field(*cal, UCAL_MINUTE);
  f.second = field(*cal, UCAL_SECOND);
  f.weekday = field(*cal, UCAL_DAY_OF_WEEK);
  return f;
}

TimePoint CivilCalendar::startOfDay(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return t;
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  // Midnight that a clock change skips: the day starts at the first instant that exists.
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  return timeOf(*cal).value_or(t);
}

TimePoint CivilCalendar::startOfMinute(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return t;
  const std::int64_t second = field(*cal, UCAL_SECOND);
  const std::int64_t milli = field(*cal, UCAL_MILLISECOND);
  const double into = static_cast<double>(second) + static_cast<double>(milli) / kMillis;
  // Sub-millisecond parts are below ICU's resolution; take them off by hand.
  const double ms = toUnixSeconds(t) * kMillis;
  const double frac = (ms - std::floor(ms)) / kMillis;
  return t - into - frac;
}

std::optional<TimePoint> CivilCalendar::addingDays(std::int64_t days, TimePoint t) const {
  return adding(*impl_, UCAL_DATE, days, t);
}

std::optional<TimePoint> CivilCalendar::addingMinutes(std::int64_t minutes, TimePoint t) const {
  return adding(*impl_, UCAL_MINUTE, minutes, t);
}

std::optional<TimePoint> CivilCalendar::addingMonths(std::int64_t months, TimePoint t) const {
  return adding(*impl_, UCAL_MONTH, months, t);
}

TimePoint CivilCalendar::startOfMonth(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return t;
  cal->set(UCAL_DATE, 1);
  return startOfDay(timeOf(*cal).value_or(t));
}

TimePoint CivilCalendar::startOfYear(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return t;
  cal->set(UCAL_DAY_OF_YEAR, 1);
  return startOfDay(timeOf(*cal).value_or(t));
}

std::int64_t CivilCalendar::dayOfYear(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  return ok ? field(*cal, UCAL_DAY_OF_YEAR) : 1;
}

std::int64_t CivilCalendar::daysInYear(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return 365;
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = cal->getActualMaximum(UCAL_DAY_OF_YEAR, status);
  return U_SUCCESS(status) ? n : 365;
}

std::int64_t CivilCalendar::daysInMonth(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return 30;
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = cal->getActualMaximum(UCAL_DATE, status);
  return U_SUCCESS(status) ? n : 30;
}

std::string CivilCalendar::format(TimePoint t, std::string_view skeleton) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc(impl_->localeId.c_str());
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createInstanceForSkeleton(unicode(skeleton), loc, status));
  if (U_FAILURE(status) || !fmt) return {};
  fmt->setCalendar(*impl_->prototype);
  icu::UnicodeString out;
  fmt->format(toUDate(t), out);
  return utf8(out);
}

std::optional<TimePoint> CivilCalendar::date(std::int64_t year, std::int64_t month, std::int64_t day) const {
  constexpr std::int64_t kLimit = 1'000'000;
  if (std::abs(year) > kLimit || std::abs(month) > kLimit || std::abs(day) > kLimit) return std::nullopt;
  std::unique_ptr<icu::Calendar> cal(impl_->prototype->clone());
  if (!cal) return std::nullopt;
  cal->clear();
  cal->set(UCAL_EXTENDED_YEAR, static_cast<std::int32_t>(year));
  cal->set(UCAL_MONTH, static_cast<std::int32_t>(month - 1));
  cal->set(UCAL_DATE, static_cast<std::int32_t>(day));
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  return timeOf(*cal);
}

std::int64_t CivilCalendar::daysBetween(TimePoint from, TimePoint to) const {
  bool ok = false;
  auto cal = copyAt(*impl_, from, ok);
  if (!ok || !std::isfinite(toUDate(to))) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t d = cal->fieldDifference(toUDate(to), UCAL_DATE, status);
  return U_SUCCESS(status) ? d : 0;
}

CivilCalendar::DayHourMinute CivilCalendar::dayHourMinuteBetween(TimePoint from, TimePoint to) const {
  DayHourMinute r;
  bool ok = false;
  auto cal = copyAt(*impl_, from, ok);
  if (!ok || !std::isfinite(toUDate(to))) return r;
  UErrorCode status = U_ZERO_ERROR;
  r.days = cal->fieldDifference(toUDate(to), UCAL_DATE, status);
  r.hours = cal->fieldDifference(toUDate(to), UCAL_HOUR_OF_DAY, status);
  r.minutes = cal->fieldDifference(toUDate(to), UCAL_MINUTE, status);
  if (U_FAILURE(status)) return DayHourMinute{};
  return r;
}

std::int64_t CivilCalendar::dayOrdinalInEra(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return 0;
  return field(*cal, UCAL_JULIAN_DAY) - kJulianDayOfEraStart + 1;
}

int CivilCalendar::firstWeekday() const { return impl_->prototype->getFirstDayOfWeek(); }

std::string CivilCalendar::amSymbol() const {
  std::int32_t n = 0;
  const icu::UnicodeString* s = impl_->symbols ? impl_->symbols->getAmPmStrings(n) : nullptr;
  return s && n >= 2 ? utf8(s[0]) : std::string("AM");
}

std::string CivilCalendar::pmSymbol() const {
  std::int32_t n = 0;
  const icu::UnicodeString* s = impl_->symbols ? impl_->symbols->getAmPmStrings(n) : nullptr;
  return s && n >= 2 ? utf8(s[1]) : std::string("PM");
}

std::string CivilCalendar::monthName(int month) const {
  std::int32_t n = 0;
  const icu::UnicodeString* s =
      impl_->symbols ? impl_->symbols->getMonths(n, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE)
                     : nullptr;
  return s && month >= 1 && month <= n ? utf8(s[month - 1]) : std::string();
}

std::string CivilCalendar::veryShortWeekdaySymbol(int weekday) const {
  std::int32_t n = 0;
  // ICU's weekday arrays carry an unused slot 0, so index 1 is Sunday.
  const icu::UnicodeString* s = impl_->symbols ? impl_->symbols->getWeekdays(n, icu::DateFormatSymbols::STANDALONE,
                                                                             icu::DateFormatSymbols::NARROW)
                                               : nullptr;
  return s && weekday >= 1 && weekday < n ? utf8(s[weekday]) : std::string();
}

TimePoint CivilCalendar::startOfWeek(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  if (!ok) return t;
  const std::int64_t back = (field(*cal, UCAL_DAY_OF_WEEK) - cal->getFirstDayOfWeek() + 7) % 7;
  return addingDays(-back, startOfDay(t)).value_or(startOfDay(t));
}

std::int64_t CivilCalendar::weekOfYear(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  return ok ? field(*cal, UCAL_WEEK_OF_YEAR) : 1;
}

bool CivilCalendar::isWeekend(TimePoint t) const {
  bool ok = false;
  auto cal = copyAt(*impl_, t, ok);
  return ok && cal->isWeekend();
}

}  // namespace quorvale
