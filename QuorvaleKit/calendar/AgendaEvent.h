#pragma once
// Calendar events as plain values: what the calendar readers hand to the rest of the kit, never a
// store's own objects. Also the access state and the agenda order every event list stands in.

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/calendar/AgendaCall.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

enum class AgendaAccess { unknown, notAsked, denied, granted };

struct AgendaColor {
  double red = 0, green = 0, blue = 0;

  // "#rrggbb" or "#rgb" (an alpha pair after "#rrggbb" is ignored), as calendar stores write colours;
  // none for anything else.
  static std::optional<AgendaColor> fromHex(std::string_view text);
  // The desktop's alert red, for events whose calendar has no colour.
  static AgendaColor systemRed() { return {1.0, 59.0 / 255.0, 48.0 / 255.0}; }

  friend bool operator==(const AgendaColor&, const AgendaColor&) = default;
};

// One event as a calendar store reports it, before it becomes an AgendaEvent. Stores fill in what they
// have; the readers skip cancelled and declined events.
struct AgendaStoreEvent {
  struct Calendar {
    std::string title;
    std::optional<AgendaColor> color;
  };
  std::string calendarItemIdentifier;
  std::optional<std::string> eventIdentifier;
  std::optional<TimePoint> start;
  std::optional<TimePoint> end;
  bool isAllDay = false;
  std::optional<std::string> title;
  std::optional<std::string> location;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  std::optional<Calendar> calendar;
  bool cancelled = false;
  // The user is among the attendees and turned the invitation down.
  bool declinedByUser = false;
};

struct AgendaEvent {
  std::string id;
  std::optional<std::string> eventIdentifier;
  std::string title;
  TimePoint start = 0;
  TimePoint end = 0;
  bool isAllDay = false;
  std::optional<std::string> location;
  std::string calendarTitle;
  std::optional<AgendaColor> calendarColor;
  std::optional<AgendaCall> call;

  // How long before its start an event with a call can be joined.
  static constexpr Duration joinLead = 600;

  // None when the store gave no start or no end.
  static std::optional<AgendaEvent> make(const AgendaStoreEvent& event);

  AgendaColor tint() const { return calendarColor.value_or(AgendaColor::systemRed()); }
  bool isHappening(TimePoint now) const { return start <= now && now < end; }
  bool hasEnded(TimePoint now) const { return end <= now; }
  bool canJoin(TimePoint now) const { return call && !isAllDay && now >= start - joinLead && now < end; }
  // Touches the span [a, b); an event of zero or negative length counts when it starts inside.
  bool overlaps(TimePoint a, TimePoint b) const { return start < b && (end > a || start >= a); }

  // All-day events first, then start, end, title and id ascending.
  static bool agendaOrder(const AgendaEvent& a, const AgendaEvent& b);

  friend bool operator==(const AgendaEvent&, const AgendaEvent&) = default;
};

// Texts compared by Unicode scalar values after NFC normalisation: negative, zero or positive.
int agendaTextOrder(std::string_view a, std::string_view b);

// The shortest decimal text that reads back as the same double, always with a fraction part ("100.0").
std::string shortestDecimal(double value);

// A location cut into its non-blank lines, each trimmed, joined with ", ".
std::string cleanedLocation(std::string_view raw);

}  // namespace quorvale
