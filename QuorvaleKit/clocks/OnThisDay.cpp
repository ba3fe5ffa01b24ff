#include "QuorvaleKit/clocks/OnThisDay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale::OnThisDay {

namespace {
constexpr std::array<std::int64_t, 12> kLeapMonthLengths = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

std::int64_t dayOfYear(TimePoint t, const CivilCalendar& calendar) {
  const auto f = calendar.fields(t);
  const std::int64_t month = std::clamp<std::int64_t>(f.month, 1, 12);
  std::int64_t n = f.day;
  for (std::int64_t m = 1; m < month; ++m) n += kLeapMonthLengths[static_cast<std::size_t>(m - 1)];
  return n;
}

std::int64_t distance(TimePoint a, TimePoint b, const CivilCalendar& calendar) {
  const std::int64_t d = std::llabs(dayOfYear(a, calendar) - dayOfYear(b, calendar));
  return std::min(d, 366 - d);
}

std::optional<Candidate> pick(const std::vector<Candidate>& candidates, TimePoint now, const CivilCalendar& calendar) {
  const std::int64_t thisYear = calendar.fields(now).year;
  std::vector<std::pair<const Candidate*, std::int64_t>> kept;
  for (const auto& c : candidates)
    if (calendar.fields(c.date).year < thisYear) kept.emplace_back(&c, distance(c.date, now, calendar));
  if (kept.empty()) return std::nullopt;
  std::int64_t best = kept.front().second;
  for (const auto& [c, d] : kept) best = std::min(best, d);
  std::vector<const Candidate*> nearest;
  for (const auto& [c, d] : kept)
    if (d == best) nearest.push_back(c);
  if (std::any_of(nearest.begin(), nearest.end(), [](const Candidate* c) { return c->isFavorite; }))
    std::erase_if(nearest, [](const Candidate* c) { return !c->isFavorite; });
  std::stable_sort(nearest.begin(), nearest.end(), [](const Candidate* a, const Candidate* b) {
    if (a->date != b->date) return a->date < b->date;
    return TextOrder::composed(a->id) < TextOrder::composed(b->id);
  });
  const std::int64_t ordinal = calendar.dayOrdinalInEra(now);
  const auto n = static_cast<std::int64_t>(nearest.size());
  const std::int64_t index = ((ordinal % n) + n) % n;
  return *nearest[static_cast<std::size_t>(index)];
}

std::int64_t yearsAgo(TimePoint of, TimePoint now, const CivilCalendar& calendar) {
  const std::int64_t years = calendar.fields(now).year - calendar.fields(of).year;
  return years < 2 ? 1 : years;
}

std::string yearsAgoText(std::int64_t years) {
  return years == 1 ? std::string("1 year ago") : fmt::format("{} years ago", years);
}

}  // namespace quorvale::OnThisDay
