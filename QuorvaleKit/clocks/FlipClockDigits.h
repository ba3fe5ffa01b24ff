#pragma once
// The texts of a flip clock's two cards and its am/pm period for an instant, which cards flip between two
// instants, and when the display next changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct FlipClockDigits {
  enum class Card { hours, minutes };
  static constexpr Card allCards[] = {Card::hours, Card::minutes};
  static std::string_view rawValue(Card card);
  static std::optional<Card> cardFromRawValue(std::string_view raw);

  std::string hours;
  std::string minutes;
  std::optional<std::string> period;  // the calendar's am or pm symbol in the 12-hour form

  static FlipClockDigits make(TimePoint date, const CivilCalendar& calendar, bool uses24Hour);
  // The locale picks only the form; am/pm symbols come from the calendar.
  static FlipClockDigits makeForLocale(TimePoint date, const CivilCalendar& calendar, std::string_view locale);
  static bool uses24HourClock(std::string_view locale);

  // The cards that differ from `other`, hours first.
  std::vector<Card> changedCards(const FlipClockDigits& other) const;
  // The next minute boundaries after `date`, earliest first; at least one.
  static std::vector<TimePoint> flipDates(TimePoint after, std::int64_t count, const CivilCalendar& calendar);

  friend bool operator==(const FlipClockDigits&, const FlipClockDigits&) = default;
};

}  // namespace quorvale
