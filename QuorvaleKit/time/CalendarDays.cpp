#include "QuorvaleKit/time/CalendarDays.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace quorvale::CalendarDays {

namespace {

std::unique_ptr<icu::Calendar> calendarAt(TimePoint t, const DayCalendar& calendar, const char* locale = "en_US") {
  if (!std::isfinite(t)) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId()));
  auto cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale(locale), status);
  if (U_FAILURE(status)) return nullptr;
  cal->setTime(toUnixSeconds(t) * 1000.0, status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

std::optional<TimePoint> timeOf(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate ms = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUnixSeconds(ms / 1000.0);
}

// Midnight of the calendar's current day; where a zone skips midnight, ICU takes the first moment after.
void toStartOfDay(icu::Calendar& cal) {
  cal.set(UCAL_HOUR_OF_DAY, 0);
  cal.set(UCAL_MINUTE, 0);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
}

}  // namespace

std::optional<TimePoint> adding(TimePoint t, int days, const DayCalendar& calendar) {
  auto cal = calendarAt(t, calendar);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->add(UCAL_DATE, days, status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

std::optional<TimePoint> startOfDay(TimePoint t, const DayCalendar& calendar) {
  auto cal = calendarAt(t, calendar);
  if (!cal) return std::nullopt;
  toStartOfDay(*cal);
  return timeOf(*cal);
}

std::optional<TimePoint> startOfWeek(TimePoint t, const WeekCalendar& calendar) {
  auto cal = calendarAt(t, calendar.days, calendar.locale.c_str());
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const int weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  const int back = (weekday - static_cast<int>(cal->getFirstDayOfWeek()) + 7) % 7;
  toStartOfDay(*cal);
  cal->add(UCAL_DATE, -back, status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

}  // namespace quorvale::CalendarDays
