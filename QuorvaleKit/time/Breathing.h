#pragma once
// A guided breathing exercise as arithmetic: three fixed patterns of timed steps, a session that
// repeats one for a number of breaths from a start, and what the session looks like at any date.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct BreathingStep {
  enum class Kind { inhale, holdFull, exhale, holdEmpty };
  Kind kind = Kind::inhale;
  double seconds = 0;
  friend bool operator==(const BreathingStep&, const BreathingStep&) = default;
};

enum class BreathingPattern { box, relax, calm };
inline constexpr std::array<BreathingPattern, 3> allBreathingPatterns{BreathingPattern::box, BreathingPattern::relax,
                                                                      BreathingPattern::calm};

namespace Breathing {
std::string_view rawValue(BreathingPattern pattern);
std::optional<BreathingPattern> pattern(std::string_view raw);
std::string_view title(BreathingPattern pattern);
const std::vector<BreathingStep>& steps(BreathingPattern pattern);
double cycleLength(BreathingPattern pattern);
std::string rhythm(BreathingPattern pattern);
std::string summary(BreathingPattern pattern);
}  // namespace Breathing

struct BreathingSession {
  static constexpr std::array<std::int64_t, 3> minuteChoices{1, 3, 5};

  TimePoint start = 0;
  BreathingPattern pattern = BreathingPattern::box;
  std::int64_t breaths = 1;

  static BreathingSession make(TimePoint start, BreathingPattern pattern, std::int64_t minutes);
  double duration() const;
  TimePoint end() const { return start + duration(); }
  // The elapsed time at which the step in progress at `elapsed` ends.
  double stepEnd(double elapsed) const;
  friend bool operator==(const BreathingSession&, const BreathingSession&) = default;
};

struct BreathingMoment {
  static constexpr double restingFullness = 0.45;

  std::optional<BreathingStep::Kind> step;
  double fullness = restingFullness;
  double left = 0;
  std::int64_t count = 0;
  std::int64_t secondsLeft = 0;

  static BreathingMoment at(const std::optional<BreathingSession>& session, TimePoint date);
  bool isActive() const { return step.has_value(); }
  std::string_view word() const;
  std::string_view phrase() const;
  friend bool operator==(const BreathingMoment&, const BreathingMoment&) = default;
};

}  // namespace quorvale
