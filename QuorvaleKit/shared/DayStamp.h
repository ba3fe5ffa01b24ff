#pragma once
// Calendar days as "YYYY-MM-DD" keys in a Gregorian calendar of a given time zone, and back to the start of
// that day. Parsing is lenient: stray dashes and non-numeric pieces are dropped.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

// The Gregorian calendar in one time zone, named by its IANA identifier.
class DayCalendar {
 public:
  // None for a zone the time-zone database does not know.
  static std::optional<DayCalendar> gregorian(std::string_view timeZoneId);
  const std::string& timeZoneId() const { return timeZoneId_; }
  friend bool operator==(const DayCalendar&, const DayCalendar&) = default;

 private:
  explicit DayCalendar(std::string id) : timeZoneId_(std::move(id)) {}
  std::string timeZoneId_;
};

namespace DayStamp {

// The system's time zone as it is now (TZ, then /etc/localtime), read anew each call and safe from any
// thread; empty when the system names none.
std::string hostTimeZoneId();
// The Gregorian calendar in the system's time zone as it is now (TZ, then /etc/localtime), read anew each call.
DayCalendar calendar();
// Year, month and day of `t` in the calendar's zone as "%04d-%02d-%02d".
std::string string(TimePoint t, const DayCalendar& calendar);
// The start of the keyed day in the calendar's zone; none when the key does not name a day.
std::optional<TimePoint> date(std::string_view key, const DayCalendar& calendar);

}  // namespace DayStamp

// A list element that decodes to none instead of failing the whole list.
template <class T>
struct DayLenient {
  std::optional<T> value;
  friend bool operator==(const DayLenient&, const DayLenient&) = default;
};

template <class T>
void from_json(const nlohmann::json& j, DayLenient<T>& lenient) {
  try {
    lenient.value = j.get<T>();
  } catch (const std::exception&) {
    lenient.value.reset();
  }
}

}  // namespace quorvale
