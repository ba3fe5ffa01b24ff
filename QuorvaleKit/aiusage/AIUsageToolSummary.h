#pragma once
// What a usage widget shows for one AI tool, built from the engine's snapshot at a moment: its plan, one
// or two rows (a short window, a long window, or one other row) and how fresh the figures are. Pure.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale {

struct AIUsageToolSummary {
  struct Row {
    enum class Window { shortWindow, longWindow, other };
    Window window = Window::other;
    std::string title;
    std::string value;
    std::optional<double> fraction;
    std::optional<AIUsageLevel> level;
    std::optional<TimePoint> resetsAt;
    std::string caption;

    // The figure and its unit ("%" or " tokens"); the whole value and "" when neither fits.
    std::pair<std::string, std::string> valueParts() const;
    bool operator==(const Row&) const = default;
  };

  AIUsageTool tool = AIUsageTool::claude;
  std::optional<std::string> plan;
  std::vector<Row> rows;
  std::optional<std::string> freshness;

  static AIUsageToolSummary make(AIUsageTool tool, const AIUsageSnapshot& snapshot, TimePoint now,
                                 const CivilCalendar& calendar = usageCalendar());
  std::optional<Row> fullestRow() const;
  bool hasFigures() const;
  static std::optional<AIUsageToolSummary> featured(const std::vector<AIUsageToolSummary>& summaries);
  static std::vector<AIUsageTool> installedTools(const std::vector<AIUsageTool>& preferred,
                                                 const AIUsageSnapshot& snapshot);
  bool operator==(const AIUsageToolSummary&) const = default;
};

}  // namespace quorvale
