#include "QuorvaleKit/time/Breathing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace quorvale {

namespace Breathing {

std::string_view rawValue(BreathingPattern p) {
  switch (p) {
    case BreathingPattern::box:
      return "box";
    case BreathingPattern::relax:
      return "relax";
    case BreathingPattern::calm:
      return "calm";
  }
  return "box";
}

std::optional<BreathingPattern> pattern(std::string_view raw) {
  for (auto p : allBreathingPatterns) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

std::string_view title(BreathingPattern p) {
  switch (p) {
    case BreathingPattern::box:
      return "Box";
    case BreathingPattern::relax:
      return "Relax";
    case BreathingPattern::calm:
      return "Calm";
  }
  return "Box";
}

const std::vector<BreathingStep>& steps(BreathingPattern p) {
  using enum BreathingStep::Kind;
  static const std::vector<BreathingStep> box{{inhale, 4}, {holdFull, 4}, {exhale, 4}, {holdEmpty, 4}};
  static const std::vector<BreathingStep> relax{{inhale, 4}, {holdFull, 7}, {exhale, 8}};
  static const std::vector<BreathingStep> calm{{inhale, 5}, {exhale, 5}};
  switch (p) {
    case BreathingPattern::box:
      return box;
    case BreathingPattern::relax:
      return relax;
    case BreathingPattern::calm:
      return calm;
  }
  return box;
}

double cycleLength(BreathingPattern p) {
  double sum = 0;
  for (const auto& s : steps(p)) sum += s.seconds;
  return sum;
}

std::string rhythm(BreathingPattern p) {
  std::string out;
  for (const auto& s : steps(p)) {
    if (!out.empty()) out += "\u00B7";
    out += std::to_string(static_cast<std::int64_t>(s.seconds));
  }
  return out;
}

std::string summary(BreathingPattern p) {
  std::string out;
  for (const auto& s : steps(p)) {
    if (!out.empty()) out += ", ";
    switch (s.kind) {
      case BreathingStep::Kind::inhale:
        out += "in";
        break;
      case BreathingStep::Kind::holdFull:
      case BreathingStep::Kind::holdEmpty:
        out += "hold";
        break;
      case BreathingStep::Kind::exhale:
        out += "out";
        break;
    }
    out += " for " + std::to_string(static_cast<std::int64_t>(s.seconds));
  }
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

}  // namespace Breathing

BreathingSession BreathingSession::make(TimePoint start, BreathingPattern pattern, std::int64_t minutes) {
  const double raw = std::round(static_cast<double>(minutes) * 60.0 / Breathing::cycleLength(pattern));
  // A length in minutes too large for a count of breaths keeps the largest count.
  const std::int64_t breaths = raw >= 9.2e18 ? INT64_MAX : std::max<std::int64_t>(1, static_cast<std::int64_t>(raw));
  return {start, pattern, breaths};
}

double BreathingSession::duration() const {
  const auto& s = Breathing::steps(pattern);
  double d = static_cast<double>(breaths) * Breathing::cycleLength(pattern);
  if (s.back().kind == BreathingStep::Kind::holdEmpty) d -= s.back().seconds;
  return d;
}

double BreathingSession::stepEnd(double elapsed) const {
  const double cycle = Breathing::cycleLength(pattern);
  const double t = std::max(elapsed, 0.0);
  double b = std::floor(t / cycle) * cycle;
  for (const auto& s : Breathing::steps(pattern)) {
    if (b > elapsed + 0.001) break;
    b += s.seconds;
  }
  return std::min(b, duration());
}

BreathingMoment BreathingMoment::at(const std::optional<BreathingSession>& session, TimePoint date) {
  if (!session) return {};
  const double duration = session->duration();
  const double t = date - session->start;
  if (!(t >= 0) || t >= duration) return {};
  const double cycle = Breathing::cycleLength(session->pattern);
  const auto k = static_cast<std::int64_t>(std::floor(t / cycle));
  double u = t - static_cast<double>(k) * cycle;
  const auto& steps = Breathing::steps(session->pattern);
  std::size_t i = 0;
  while (i + 1 < steps.size() && u >= steps[i].seconds) {
    u -= steps[i].seconds;
    ++i;
  }
  const BreathingStep& step = steps[i];
  const double p = std::min(1.0, u / step.seconds);
  const double e = (1 - std::cos(std::numbers::pi * p)) / 2;
  BreathingMoment m;
  m.step = step.kind;
  switch (step.kind) {
    case BreathingStep::Kind::inhale: {
      const double base = k == 0 ? restingFullness : 0.0;
      m.fullness = base + (1 - base) * e;
      break;
    }
    case BreathingStep::Kind::holdFull:
      m.fullness = 1;
      break;
    case BreathingStep::Kind::exhale: {
      const double f = k == session->breaths - 1 ? 1 - restingFullness : 1.0;
      m.fullness = 1 - e * f;
      break;
    }
    case BreathingStep::Kind::holdEmpty:
      m.fullness = 0;
      break;
  }
  m.count = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(step.seconds - u)));
  m.secondsLeft = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(duration - t)));
  m.left = (duration - t) / duration;
  return m;
}

std::string_view BreathingMoment::word() const {
  if (!step) return "Breathe";
  switch (*step) {
    case BreathingStep::Kind::inhale:
      return "In";
    case BreathingStep::Kind::exhale:
      return "Out";
    default:
      return "Hold";
  }
}

std::string_view BreathingMoment::phrase() const {
  if (!step) return "Breathe";
  switch (*step) {
    case BreathingStep::Kind::inhale:
      return "Breathe in";
    case BreathingStep::Kind::exhale:
      return "Breathe out";
    default:
      return "Hold";
  }
}

}  // namespace quorvale
