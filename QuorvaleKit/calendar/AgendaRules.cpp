#include "QuorvaleKit/calendar/AgendaRules.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvale::AgendaRules {

std::vector<AgendaDay> days(const std::vector<AgendaEvent>& events, TimePoint from, std::int64_t count,
                            const CivilCalendar& calendar) {
  std::vector<AgendaDay> out;
  if (count < 1) return out;
  TimePoint day = calendar.startOfDay(from);
  for (std::int64_t i = 0; i < count; ++i) {
    const auto next = calendar.addingDays(1, day);
    if (!next) break;
    AgendaDay d{day, {}};
    for (const AgendaEvent& e : events)
      if (e.overlaps(day, *next)) d.events.push_back(e);
    std::stable_sort(d.events.begin(), d.events.end(), AgendaEvent::agendaOrder);
    out.push_back(std::move(d));
    day = *next;
  }
  return out;
}

AgendaCountdown countdown(const AgendaEvent& e, TimePoint now, const CivilCalendar& calendar) {
  if (e.end <= now) return {AgendaCountdown::Over{}};
  if (e.start <= now) {
    if (e.isAllDay) return {AgendaCountdown::AllDay{}};
    return {AgendaCountdown::Happening{e.end}};
  }
  const TimePoint today = calendar.startOfDay(now);
  const TimePoint eventDay = calendar.startOfDay(e.start);
  if (eventDay == today) {
    if (e.isAllDay) return {AgendaCountdown::AllDay{}};
    const auto minutes = static_cast<std::int64_t>(std::ceil((e.start - now) / 60.0));
    return {AgendaCountdown::StartsIn{std::max<std::int64_t>(1, minutes)}};
  }
  const auto tomorrow = calendar.addingDays(1, today);
  if (tomorrow && eventDay == *tomorrow) return {AgendaCountdown::Tomorrow{e.start}};
  return {AgendaCountdown::Later{e.start}};
}

std::vector<AgendaEvent> timedEvents(const std::vector<AgendaEvent>& events, TimePoint now) {
  std::vector<AgendaEvent> out;
  for (const AgendaEvent& e : events)
    if (!e.isAllDay && e.end > now) out.push_back(e);
  std::stable_sort(out.begin(), out.end(), [](const AgendaEvent& a, const AgendaEvent& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return agendaTextOrder(a.id, b.id) < 0;
  });
  return out;
}

std::optional<AgendaEvent> focusEvent(const std::vector<AgendaEvent>& events, TimePoint now) {
  const auto list = timedEvents(events, now);
  const AgendaEvent* current = nullptr;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->start <= now) {
      current = &*it;
      break;
    }
  }
  const AgendaEvent* next = nullptr;
  for (const AgendaEvent& e : list) {
    if (e.start > now) {
      next = &e;
      break;
    }
  }
  if (!current) return next ? std::optional(*next) : std::nullopt;
  if (!next) return *current;
  return current->end <= next->start ? *current : *next;
}

std::vector<AgendaEvent> upNext(const std::vector<AgendaEvent>& events, TimePoint now, std::int64_t limit) {
  std::vector<AgendaEvent> out;
  if (limit < 1) return out;
  const auto focus = focusEvent(events, now);
  if (!focus) return out;
  out.push_back(*focus);
  for (const AgendaEvent& e : timedEvents(events, now)) {
    if (static_cast<std::int64_t>(out.size()) >= limit) break;
    if (e.id != focus->id && e.start > now && e.start >= focus->start) out.push_back(e);
  }
  return out;
}

std::pair<std::vector<AgendaEvent>, std::int64_t> visibleEvents(const std::vector<AgendaEvent>& events,
                                                                std::int64_t limit, TimePoint now) {
  const auto total = static_cast<std::int64_t>(events.size());
  if (total <= limit) return {events, 0};
  const std::int64_t shown = std::max<std::int64_t>(0, limit - 1);
  std::vector<AgendaEvent> rest = events;
  while (static_cast<std::int64_t>(rest.size()) > shown) {
    auto ended = std::ranges::find_if(rest, [&](const AgendaEvent& e) { return !e.isAllDay && e.end <= now; });
    if (ended == rest.end()) break;
    rest.erase(ended);
  }
  rest.resize(static_cast<std::size_t>(std::min<std::int64_t>(shown, static_cast<std::int64_t>(rest.size()))));
  return {rest, total - static_cast<std::int64_t>(rest.size())};
}

std::optional<TimePoint> nextChange(const std::vector<AgendaEvent>& events, TimePoint after,
                                    const CivilCalendar& calendar) {
  std::optional<TimePoint> best;
  auto consider = [&](TimePoint t) {
    if (t > after && (!best || t < *best)) best = t;
  };
  for (const AgendaEvent& e : events) {
    if (e.end <= after) continue;
    consider(e.start - AgendaEvent::joinLead);
    consider(e.start);
    consider(e.end);
  }
  if (const auto tomorrow = calendar.addingDays(1, calendar.startOfDay(after))) consider(*tomorrow);
  return best;
}

std::vector<TimePoint> refreshDates(const std::vector<AgendaEvent>& events, TimePoint now, TimePoint until,
                                    std::int64_t limit, const std::vector<Duration>& leadTimes,
                                    const CivilCalendar& calendar) {
  if (limit < 1) return {};
  std::set<TimePoint> moments;
  TimePoint cursor = now;
  while (static_cast<std::int64_t>(moments.size()) < limit) {
    const auto t = nextChange(events, cursor, calendar);
    if (!t || *t > until) break;
    moments.insert(*t);
    cursor = *t;
  }
  for (const AgendaEvent& e : events) {
    if (e.isAllDay) continue;
    for (Duration lead : leadTimes) {
      const TimePoint t = e.start - lead;
      if (t > now && t <= until) moments.insert(t);
    }
  }
  std::vector<TimePoint> out(moments.begin(), moments.end());
  if (static_cast<std::int64_t>(out.size()) > limit) out.resize(static_cast<std::size_t>(limit));
  return out;
}

}  // namespace quorvale::AgendaRules
