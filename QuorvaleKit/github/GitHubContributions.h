#pragma once
// The signed-in user's contribution calendar, read with one GraphQL request through `gh`, with the figures
// a calendar widget shows (streaks, this week, month labels, a grid of levels). Reading never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/github/GitHubCLI.h"

namespace quorvale {

struct GitHubContributionDay {
  std::string date;  // as GitHub writes it: year-month-day
  int weekday = 0;   // 0 to 6
  std::int64_t count = 0;
  int level = 0;  // 0 to 4

  std::optional<int> month() const;
  bool operator==(const GitHubContributionDay&) const = default;
};

struct GitHubContributions {
  struct MonthStart {
    int week = 0;
    int month = 0;
    bool operator==(const MonthStart&) const = default;
  };

  std::string login;
  std::optional<std::string> profile;
  std::int64_t total = 0;
  std::vector<std::vector<GitHubContributionDay>> weeks;  // oldest first, days ascending, none empty

  std::vector<GitHubContributionDay> days() const;
  int currentStreak() const;
  int longestStreak() const;
  std::int64_t thisWeek() const;
  std::vector<MonthStart> months() const;
  // The last weeks, oldest first, each as seven levels by weekday (absent where the week has no such day).
  std::vector<std::vector<std::optional<int>>> levels(int lastWeeks) const;
  bool operator==(const GitHubContributions&) const = default;
};

struct GitHubContributionsReading {
  GitHubAccountState state;
  std::optional<GitHubContributions> contributions;
  bool operator==(const GitHubContributionsReading&) const = default;
};

class GitHubContributionsReader {
 public:
  static const std::vector<std::string>& arguments();
  static GitHubContributionsReading read(const GitHubCLI::Setup& setup = GitHubCLI::Setup::system());
  // None when the output holds no calendar.
  static std::optional<GitHubContributions> parse(std::string_view output);
};

}  // namespace quorvale
