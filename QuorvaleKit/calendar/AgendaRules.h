#pragma once
// The pure rules of an agenda display: events grouped into calendar days, the event in focus and those
// after it, countdown states, a list trimmed to a number of lines, and the moments the display changes.
// Day boundaries come from the caller's calendar, by calendar arithmetic.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"

namespace quorvale {

struct AgendaDay {
  TimePoint date = 0;
  std::vector<AgendaEvent> events;
  friend bool operator==(const AgendaDay&, const AgendaDay&) = default;
};

struct AgendaCountdown {
  struct Happening {
    TimePoint until = 0;
    friend bool operator==(const Happening&, const Happening&) = default;
  };
  struct StartsIn {
    std::int64_t minutes = 1;
    friend bool operator==(const StartsIn&, const StartsIn&) = default;
  };
  struct Tomorrow {
    TimePoint start = 0;
    friend bool operator==(const Tomorrow&, const Tomorrow&) = default;
  };
  struct Later {
    TimePoint start = 0;
    friend bool operator==(const Later&, const Later&) = default;
  };
  struct AllDay {
    friend bool operator==(const AllDay&, const AllDay&) = default;
  };
  struct Over {
    friend bool operator==(const Over&, const Over&) = default;
  };
  std::variant<Happening, StartsIn, Tomorrow, Later, AllDay, Over> state;
  friend bool operator==(const AgendaCountdown&, const AgendaCountdown&) = default;
};

namespace AgendaRules {

std::vector<AgendaDay> days(const std::vector<AgendaEvent>& events, TimePoint from, std::int64_t count,
                            const CivilCalendar& calendar);
AgendaCountdown countdown(const AgendaEvent& event, TimePoint now, const CivilCalendar& calendar);
// Timed events not yet ended, by start, end and id.
std::vector<AgendaEvent> timedEvents(const std::vector<AgendaEvent>& events, TimePoint now);
std::optional<AgendaEvent> focusEvent(const std::vector<AgendaEvent>& events, TimePoint now);
std::vector<AgendaEvent> upNext(const std::vector<AgendaEvent>& events, TimePoint now, std::int64_t limit);
// The events to show in `limit` lines, keeping one line for the count left out, which comes second.
std::pair<std::vector<AgendaEvent>, std::int64_t> visibleEvents(const std::vector<AgendaEvent>& events,
                                                                std::int64_t limit, TimePoint now);
std::optional<TimePoint> nextChange(const std::vector<AgendaEvent>& events, TimePoint after,
                                    const CivilCalendar& calendar);
std::vector<TimePoint> refreshDates(const std::vector<AgendaEvent>& events, TimePoint now, TimePoint until,
                                    std::int64_t limit, const std::vector<Duration>& leadTimes,
                                    const CivilCalendar& calendar);

}  // namespace AgendaRules

}  // namespace quorvale
