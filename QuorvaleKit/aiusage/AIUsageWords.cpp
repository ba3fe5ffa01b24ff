#include "QuorvaleKit/aiusage/AIUsageWords.h"

#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvale::AIUsageWords {

namespace {

// Whole numbers in plain digits; values beyond 64 bits are clamped rather than undefined.
std::int64_t whole(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9.2e18;
  return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

}  // namespace

std::string shortTime(TimePoint t, const CivilCalendar& calendar) { return calendar.format(t, "jmm"); }
std::string shortWeekday(TimePoint t, const CivilCalendar& calendar) { return calendar.format(t, "EEE"); }
std::string fullWeekday(TimePoint t, const CivilCalendar& calendar) { return calendar.format(t, "EEEE"); }
std::string dayAndMonth(TimePoint t, const CivilCalendar& calendar) { return calendar.format(t, "MMMd"); }

std::string tokens(std::int64_t count, const CivilCalendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(calendar.locale().c_str()))
                             .notation(icu::number::Notation::compactShort())
                             .precision(icu::number::Precision::minMaxSignificantDigits(1, 3))
                             .formatInt(count, status);
  const auto text = formatted.toString(status);
  if (U_FAILURE(status)) return std::to_string(count);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string percent(double value) { return std::to_string(whole(std::round(value))) + "%"; }

std::string duration(double seconds) {
  const std::int64_t minutes = seconds <= 0 ? 0 : whole(std::trunc(seconds / 60));
  if (minutes < 60) return std::to_string(minutes) + " min";
  const std::int64_t hours = minutes / 60, rest = minutes % 60;
  if (rest == 0) return std::to_string(hours) + " hr";
  return std::to_string(hours) + " hr " + std::to_string(rest) + " min";
}

std::string resets(std::optional<TimePoint> at, TimePoint now, bool approximate, const CivilCalendar& calendar) {
  if (!at) return "No reset time given";
  const double interval = *at - now;
  if (interval < 60) return "Starts over now";
  const std::string lead = approximate ? "Resets about " : "Resets ";
  if (interval < 72000) return lead + shortTime(*at, calendar) + " \u00b7 in " + duration(interval);
  if (interval < 518400) return lead + shortWeekday(*at, calendar) + " " + shortTime(*at, calendar);
  return lead + dayAndMonth(*at, calendar);
}

std::string resetMoment(std::optional<TimePoint> at, TimePoint now, const CivilCalendar& calendar) {
  if (!at) return "\u2013";
  const double interval = *at - now;
  if (interval < 60) return "Now";
  if (interval < 72000) return shortTime(*at, calendar);
  if (interval < 518400) return shortWeekday(*at, calendar);
  return dayAndMonth(*at, calendar);
}

std::string freshness(TimePoint of, TimePoint now, const CivilCalendar& calendar) {
  const double age = now - of;
  if (age < 90) return "Now";
  if (age < 3600) return std::to_string(whole(std::trunc(age / 60))) + " min ago";
  if (age < 86400) return std::to_string(whole(std::trunc(age / 3600))) + " hr ago";
  return "As of " + dayAndMonth(of, calendar);
}

}  // namespace quorvale::AIUsageWords
