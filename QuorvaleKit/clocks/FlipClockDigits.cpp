#include "QuorvaleKit/clocks/FlipClockDigits.h"

#include <fmt/format.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <memory>
#include <string>

namespace quorvale {

std::string_view FlipClockDigits::rawValue(Card card) { return card == Card::hours ? "hours" : "minutes"; }

std::optional<FlipClockDigits::Card> FlipClockDigits::cardFromRawValue(std::string_view raw) {
  for (Card c : allCards)
    if (rawValue(c) == raw) return c;
  return std::nullopt;
}

FlipClockDigits FlipClockDigits::make(TimePoint date, const CivilCalendar& calendar, bool uses24Hour) {
  const auto f = calendar.fields(date);
  FlipClockDigits d;
  if (uses24Hour) {
    d.hours = fmt::format("{:02d}", f.hour);
  } else {
    const std::int64_t h = f.hour % 12;
    d.hours = fmt::format("{}", h == 0 ? 12 : h);
    d.period = f.hour > 11 ? calendar.pmSymbol() : calendar.amSymbol();
  }
  d.minutes = fmt::format("{:02d}", f.minute);
  return d;
}

FlipClockDigits FlipClockDigits::makeForLocale(TimePoint date, const CivilCalendar& calendar, std::string_view locale) {
  return make(date, calendar, uses24HourClock(locale));
}

bool FlipClockDigits::uses24HourClock(std::string_view locale) {
  const icu::Locale loc(std::string(locale).c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_FAILURE(status) || !gen) return true;
  status = U_ZERO_ERROR;
  const UDateFormatHourCycle cycle = gen->getDefaultHourCycle(status);
  if (U_FAILURE(status)) return true;
  return cycle == UDAT_HOUR_CYCLE_23 || cycle == UDAT_HOUR_CYCLE_24;
}

std::vector<FlipClockDigits::Card> FlipClockDigits::changedCards(const FlipClockDigits& other) const {
  std::vector<Card> out;
  if (hours != other.hours || period != other.period) out.push_back(Card::hours);
  if (minutes != other.minutes) out.push_back(Card::minutes);
  return out;
}

std::vector<TimePoint> FlipClockDigits::flipDates(TimePoint after, std::int64_t count, const CivilCalendar& calendar) {
  const std::int64_t n = count < 2 ? 1 : count;
  const TimePoint base = calendar.startOfMinute(after);
  std::vector<TimePoint> out;
  for (std::int64_t i = 1; i <= n; ++i)
    if (auto t = calendar.addingMinutes(i, base)) out.push_back(*t);
  return out;
}

}  // namespace quorvale
