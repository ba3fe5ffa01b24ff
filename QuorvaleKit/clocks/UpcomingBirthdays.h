#pragma once
// People's next birthdays, soonest first: the day each falls on, the days to go and the age reached; with
// the short texts and avatar initials a widget shows beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct BirthdayContact {
  BirthdayContact(std::string id, std::string name, std::int64_t month, std::int64_t day,
                  std::optional<std::int64_t> year);
  std::string id;
  std::string name;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::optional<std::int64_t> year;  // absent when unknown or before 1800
  friend bool operator==(const BirthdayContact&, const BirthdayContact&) = default;
};

struct UpcomingBirthday {
  BirthdayContact contact;
  TimePoint date = 0;     // start of the day it next falls on, today included
  std::int64_t days = 0;  // calendar days to go; 0 is today
  std::optional<std::int64_t> turning;

  std::string dayText() const;
  std::optional<std::string> turningText() const;
  friend bool operator==(const UpcomingBirthday&, const UpcomingBirthday&) = default;
};

namespace UpcomingBirthdays {

// At most `limit` entries (a negative limit counts as 0); contacts whose day cannot be placed are left out.
std::vector<UpcomingBirthday> upcoming(const std::vector<BirthdayContact>& contacts, TimePoint now,
                                       const CivilCalendar& calendar, std::int64_t limit);
// First letters of the first and last words that begin with a letter, upper-cased.
std::string initials(std::string_view name);

}  // namespace UpcomingBirthdays

}  // namespace quorvale
