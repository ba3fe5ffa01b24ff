#pragma once
// Picks, from the caller's dated items, the one to show today: from an earlier year, as near as possible to
// today's day of the year, favourites first, taking turns day by day among equally near items.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale::OnThisDay {

struct Candidate {
  std::string id;
  TimePoint date = 0;
  bool isFavorite = false;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

inline constexpr std::array<std::int64_t, 6> distanceSteps = {0, 3, 10, 31, 92, 183};

std::optional<Candidate> pick(const std::vector<Candidate>& candidates, TimePoint now, const CivilCalendar& calendar);
// Distance of two days of the year, wrapping at the year's end: 0 to 183.
std::int64_t distance(TimePoint a, TimePoint b, const CivilCalendar& calendar);
// Day number in the leap-year numbering, the same in every year: 29 February is 60, 1 March 61.
std::int64_t dayOfYear(TimePoint t, const CivilCalendar& calendar);
// Whole years back by year numbers, at least 1.
std::int64_t yearsAgo(TimePoint of, TimePoint now, const CivilCalendar& calendar);
std::string yearsAgoText(std::int64_t years);

}  // namespace quorvale::OnThisDay
