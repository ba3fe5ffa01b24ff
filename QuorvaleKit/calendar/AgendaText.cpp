#include "QuorvaleKit/calendar/AgendaText.h"

#include <unicode/datefmt.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/IcuText.h"
#include "QuorvaleKit/foundation/Overloaded.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale::AgendaText {

namespace {

using icutext::unicode;
using icutext::utf8;

UDate udate(TimePoint t) { return toUnixSeconds(t) * 1000.0; }

icu::Locale localeOf(std::string_view locale) { return icu::Locale(std::string(locale).c_str()); }

std::string weekdayName(TimePoint t, std::string_view locale, std::string_view zoneId) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat fmt(icu::UnicodeString(u"EEEE"), localeOf(locale), status);
  if (U_FAILURE(status)) return {};
  fmt.adoptTimeZone(icu::TimeZone::createTimeZone(unicode(zoneId)));
  icu::UnicodeString out;
  fmt.format(udate(t), out);
  return utf8(out);
}

}  // namespace

std::string formatTime(TimePoint t, std::string_view locale, const CivilCalendar& calendar) {
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeOf(locale)));
  if (!fmt) return {};
  fmt->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(calendar.timeZoneId())));
  icu::UnicodeString out;
  fmt->format(udate(t), out);
  return utf8(out);
}

std::string time(const AgendaEvent& e, std::string_view locale, const CivilCalendar& calendar) {
  return e.isAllDay ? std::string("All day") : formatTime(e.start, locale, calendar);
}

std::string timeRange(const AgendaEvent& e, std::string_view locale, const CivilCalendar& calendar) {
  if (e.isAllDay) return "All day";
  if (!(e.end > e.start)) return formatTime(e.start, locale, calendar);
  UErrorCode status = U_ZERO_ERROR;
  // The short time skeleton of the locale ("h:mm a" or "HH:mm") as an interval.
  std::unique_ptr<icu::DateTimePatternGenerator> gen(
      icu::DateTimePatternGenerator::createInstance(localeOf(locale), status));
  icu::UnicodeString skeleton(u"jmm");
  if (U_SUCCESS(status) && gen) skeleton = gen->getSkeleton(gen->getBestPattern(skeleton, status), status);
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateIntervalFormat> fmt(
      icu::DateIntervalFormat::createInstance(skeleton, localeOf(locale), status));
  if (U_FAILURE(status) || !fmt) return formatTime(e.start, locale, calendar);
  fmt->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(calendar.timeZoneId())));
  icu::DateInterval interval(udate(e.start), udate(e.end));
  icu::UnicodeString out;
  icu::FieldPosition pos;
  fmt->format(&interval, out, pos, status);
  if (U_FAILURE(status)) return formatTime(e.start, locale, calendar);
  return utf8(out);
}

std::string dayName(TimePoint t, TimePoint now, std::string_view locale, const CivilCalendar& calendar) {
  const TimePoint day = calendar.startOfDay(t);
  const TimePoint today = calendar.startOfDay(now);
  if (day == today) return "Today";
  if (const auto tomorrow = calendar.addingDays(1, today); tomorrow && *tomorrow == day) return "Tomorrow";
  return weekdayName(t, locale, calendar.timeZoneId());
}

std::string countdown(const AgendaCountdown& c, std::string_view locale) {
  return std::visit(Overloaded{
                        [](const AgendaCountdown::Happening&) { return std::string("Now"); },
                        [&](const AgendaCountdown::StartsIn& s) { return "In " + duration(s.minutes, locale); },
                        [](const AgendaCountdown::Tomorrow&) { return std::string("Tomorrow"); },
                        [&](const AgendaCountdown::Later& l) {
                          return weekdayName(l.start, locale, DayStamp::calendar().timeZoneId());
                        },
                        [](const AgendaCountdown::AllDay&) { return std::string("All day"); },
                        [](const AgendaCountdown::Over&) { return std::string("Ended"); },
                    },
                    c.state);
}

std::string duration(std::int64_t minutes, std::string_view locale) {
  const std::int64_t m = std::max<std::int64_t>(0, minutes);
  const std::int64_t hours = m / 60;
  const std::int64_t rest = m % 60;
  UErrorCode status = U_ZERO_ERROR;
  icu::MeasureFormat fmt(localeOf(locale), UMEASFMT_WIDTH_SHORT, status);
  if (U_FAILURE(status)) return std::to_string(hours) + " hr, " + std::to_string(rest) + " min";
  std::vector<icu::Measure> parts;
  auto add = [&](std::int64_t value, icu::MeasureUnit* unit) {
    UErrorCode s = U_ZERO_ERROR;
    parts.emplace_back(icu::Formattable(static_cast<std::int64_t>(value)), unit, s);
  };
  if (hours > 0) add(hours, icu::MeasureUnit::createHour(status));
  // Zero units are hidden; nothing at all still reads as zero minutes.
  if (rest > 0 || hours == 0) add(rest, icu::MeasureUnit::createMinute(status));
  icu::UnicodeString out;
  icu::FieldPosition pos;
  fmt.formatMeasures(parts.data(), static_cast<std::int32_t>(parts.size()), out, pos, status);
  if (U_FAILURE(status)) return std::to_string(m) + " min";
  return utf8(out);
}

std::string detail(const AgendaEvent& e, TimePoint now, bool showsLocation, std::string_view locale,
                   const CivilCalendar& calendar) {
  const std::optional<std::string> location = showsLocation ? e.location : std::nullopt;
  const AgendaCountdown c = AgendaRules::countdown(e, now, calendar);
  std::string main = std::visit(
      Overloaded{
          [&](const AgendaCountdown::Tomorrow&) {
            return dayName(e.start, now, locale, calendar) + std::string(separator) + timeRange(e, locale, calendar);
          },
          [&](const AgendaCountdown::Later&) {
            return dayName(e.start, now, locale, calendar) + std::string(separator) + timeRange(e, locale, calendar);
          },
          [&](const AgendaCountdown::StartsIn& s) {
            return s.minutes <= 60 ? countdown(c, locale) : timeRange(e, locale, calendar);
          },
          [&](const AgendaCountdown::Happening& h) { return "Now · until " + formatTime(h.until, locale, calendar); },
          [&](const AgendaCountdown::AllDay&) { return timeRange(e, locale, calendar); },
          [&](const AgendaCountdown::Over&) { return timeRange(e, locale, calendar); },
      },
      c.state);
  if (location) main += std::string(separator) + *location;
  return main;
}

std::string eventCount(std::int64_t count) {
  if (count == 0) return "No events";
  if (count == 1) return "1 event";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> fmt(icu::NumberFormat::createInstance(status));
  if (U_FAILURE(status) || !fmt) return std::to_string(count) + " events";
  icu::UnicodeString out;
  fmt->format(static_cast<int64_t>(count), out);
  return utf8(out) + " events";
}

}  // namespace quorvale::AgendaText
