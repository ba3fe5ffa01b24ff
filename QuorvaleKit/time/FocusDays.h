#pragma once
// The week of focus every family application can show: per day and per application, the focus
// minutes and rounds of finished pomodoro sessions, kept for seven days in the shared "focus-days"
// document. Values only raise tallies, so writers in several processes never lose one another's.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/shared/DayStamp.h"
#include "QuorvaleKit/shared/SharedDocument.h"
#include "QuorvaleKit/time/Pomodoro.h"

namespace quorvale {

class PomodoroEngine;

struct FocusWeekDay;

// A Gregorian calendar of a zone and a locale, the locale choosing the first weekday.
struct WeekCalendar {
  DayCalendar days;
  std::string locale = "en_US";
};

struct SharedFocusDays {
  static constexpr std::int64_t currentVersion = 1;
  static constexpr const char* name = "focus-days";
  static constexpr int keptDays = 7;

  struct Tally {
    std::string day;
    std::string app;
    std::int64_t minutes = 0;
    std::int64_t rounds = 0;
    friend bool operator==(const Tally&, const Tally&) = default;
  };

  struct Total {
    std::int64_t minutes = 0;
    std::int64_t rounds = 0;
    static Total zero() { return {}; }
    friend bool operator==(const Total&, const Total&) = default;
  };

  std::int64_t version = currentVersion;
  std::vector<Tally> tallies;

  SharedFocusDays() = default;
  explicit SharedFocusDays(std::vector<Tally> t) : tallies(std::move(t)) {}
  friend bool operator==(const SharedFocusDays&, const SharedFocusDays&) = default;

  // `calendar` names the zone whose days the keys are; by default the system's.
  void merge(const std::string& day, const std::string& app, std::int64_t minutes, std::int64_t rounds,
             const std::string& today, const DayCalendar& calendar = DayStamp::calendar());
  void merge(const std::map<std::string, Total>& totals, const std::string& app, const std::string& today,
             const DayCalendar& calendar = DayStamp::calendar());
  void trim(const std::string& today, const DayCalendar& calendar = DayStamp::calendar());
  Total total(const std::string& day) const;
  std::vector<FocusWeekDay> week(TimePoint containing, const WeekCalendar& calendar) const;

  static std::map<std::string, Total> totals(const std::vector<PomodoroRun>& runs);
};

struct FocusWeekDay {
  TimePoint date = 0;
  std::string key;
  SharedFocusDays::Total total;
  bool isToday = false;
  bool isAhead = false;
  friend bool operator==(const FocusWeekDay&, const FocusWeekDay&) = default;
};

void to_json(nlohmann::json& j, const SharedFocusDays::Tally& t);
// Throws unless all four keys are there with the right kinds.
void from_json(const nlohmann::json& j, SharedFocusDays::Tally& t);
void to_json(nlohmann::json& j, const SharedFocusDays& v);
// Lenient; throws only when the value is not an object.
void from_json(const nlohmann::json& j, SharedFocusDays& v);

// Turns one engine's runs into day totals of one application and raises them in the document.
class FocusDaysRecorder {
 public:
  using Document = SharedDocument<SharedFocusDays>;
  using Clock = std::function<TimePoint()>;
  using Zone = std::function<DayCalendar()>;

  // Subscribes to the engine's runs at once (the current ones are recorded right away).
  FocusDaysRecorder(PomodoroEngine& engine, Document& document, std::string app, Clock clock,
                    Zone zone = DayStamp::calendar);
  // Without an engine: only record() feeds it.
  FocusDaysRecorder(Document& document, std::string app, Clock clock, Zone zone = DayStamp::calendar);

  void record(const std::vector<PomodoroRun>& runs);
  const std::map<std::string, SharedFocusDays::Total>& recorded() const { return recorded_; }

 private:
  Document& document_;
  std::string app_;
  Clock clock_;
  Zone zone_;
  Subscription watch_;
  std::map<std::string, SharedFocusDays::Total> recorded_;
};

}  // namespace quorvale
