#include "QuorvaleKit/github/GitHubContributions.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "QuorvaleKit/github/GitHubAnswers.h"

namespace quorvale {

namespace ga = githubanswers;

namespace {

std::vector<std::string_view> datePieces(std::string_view date) {
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (begin <= date.size()) {
    const std::size_t end = std::min(date.find('-', begin), date.size());
    if (end > begin) pieces.push_back(date.substr(begin, end - begin));
    begin = end + 1;
  }
  return pieces;
}

// A decimal integer with an optional sign and nothing else; none on overflow.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> monthOf(std::string_view date) {
  const auto pieces = datePieces(date);
  if (pieces.size() != 3) return std::nullopt;
  const auto value = decimal(pieces[1]);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*value);
}

int levelFrom(const std::optional<std::string>& text, std::int64_t count) {
  if (text == "NONE") return 0;
  if (text == "FIRST_QUARTILE") return 1;
  if (text == "SECOND_QUARTILE") return 2;
  if (text == "THIRD_QUARTILE") return 3;
  if (text == "FOURTH_QUARTILE") return 4;
  return count > 0 ? 1 : 0;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : sum;
  return sum;
}

struct Day {
  std::optional<std::string> date;
  std::optional<std::int64_t> weekday, count;
  std::optional<std::string> level;
};

}  // namespace

std::optional<int> GitHubContributionDay::month() const { return monthOf(date); }

std::vector<GitHubContributionDay> GitHubContributions::days() const {
  std::vector<GitHubContributionDay> out;
  for (const auto& week : weeks) out.insert(out.end(), week.begin(), week.end());
  return out;
}

int GitHubContributions::currentStreak() const {
  auto all = days();
  if (!all.empty() && all.back().count == 0) all.pop_back();
  int streak = 0;
  for (auto it = all.rbegin(); it != all.rend() && it->count > 0; ++it) ++streak;
  return streak;
}

int GitHubContributions::longestStreak() const {
  int run = 0, longest = 0;
  for (const auto& day : days()) {
    run = day.count <= 0 ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

std::int64_t GitHubContributions::thisWeek() const {
  std::int64_t sum = 0;
  if (!weeks.empty())
    for (const auto& day : weeks.back()) sum = saturatingAdd(sum, day.count);
  return sum;
}

std::vector<GitHubContributions::MonthStart> GitHubContributions::months() const {
  std::vector<MonthStart> out;
  std::optional<int> previous;
  for (std::size_t index = 0; index < weeks.size(); ++index) {
    if (weeks[index].empty()) continue;
    const std::string& first = weeks[index].front().date;
    const auto month = monthOf(first);
    if (!month) continue;
    const int week = static_cast<int>(index);
    if (index == 0) {
      if (first.ends_with("-01")) out.push_back({week, *month});
    } else if (!previous || *previous != *month) {
      out.push_back({week, *month});
    }
    previous = month;
  }
  return out;
}

std::vector<std::vector<std::optional<int>>> GitHubContributions::levels(int lastWeeks) const {
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(lastWeeks, 0)), weeks.size());
  std::vector<std::vector<std::optional<int>>> out;
  for (std::size_t i = weeks.size() - n; i < weeks.size(); ++i) {
    std::vector<std::optional<int>> slots(7);
    for (const auto& day : weeks[i]) {
      if (day.weekday >= 0 && day.weekday <= 6)
        slots[static_cast<std::size_t>(day.weekday)] = std::clamp(day.level, 0, 4);
    }
    out.push_back(std::move(slots));
  }
  return out;
}

const std::vector<std::string>& GitHubContributionsReader::arguments() {
  static const std::vector<std::string> list{"api", "graphql", "-f",
                                             "query=query {\n"
                                             "  viewer {\n"
                                             "    login\n"
                                             "    url\n"
                                             "    contributionsCollection {\n"
                                             "      contributionCalendar {\n"
                                             "        totalContributions\n"
                                             "        weeks { contributionDays { date weekday contributionCount "
                                             "contributionLevel } }\n"
                                             "      }\n"
                                             "    }\n"
                                             "  }\n"
                                             "}"};
  return list;
}

std::optional<GitHubContributions> GitHubContributionsReader::parse(std::string_view output) {
  const auto json = ga::parse(output);
  if (!json) return std::nullopt;
  std::optional<std::string> login, url;
  const ga::Json* calendar = nullptr;
  std::optional<std::int64_t> total;
  std::vector<std::vector<Day>> weeks;
  try {
    // The whole answer is read before anything is required, so a wrong kind anywhere spoils it.
    ga::requireObject(*json);
    const ga::Json* data = ga::object(*json, "data");
    const ga::Json* viewer = data ? ga::object(*data, "viewer") : nullptr;
    const ga::Json* collection = nullptr;
    if (viewer) {
      login = ga::text(*viewer, "login");
      url = ga::text(*viewer, "url");
      collection = ga::object(*viewer, "contributionsCollection");
    }
    calendar = collection ? ga::object(*collection, "contributionCalendar") : nullptr;
    if (calendar) {
      total = ga::integer(*calendar, "totalContributions");
      if (const ga::Json* list = ga::list(*calendar, "weeks")) {
        for (const auto& week : *list) {
          ga::requireObject(week);
          std::vector<Day> days;
          if (const ga::Json* dayList = ga::list(week, "contributionDays")) {
            for (const auto& day : *dayList) {
              ga::requireObject(day);
              days.push_back(Day{ga::text(day, "date"), ga::integer(day, "weekday"),
                                 ga::integer(day, "contributionCount"), ga::text(day, "contributionLevel")});
            }
          }
          weeks.push_back(std::move(days));
        }
      }
    }
  } catch (const ga::WrongKind&) {
    return std::nullopt;
  }
  if (!login || !calendar) return std::nullopt;

  GitHubContributions result;
  result.login = *login;
  result.total = std::max<std::int64_t>(total.value_or(0), 0);
  for (const auto& week : weeks) {
    std::vector<GitHubContributionDay> kept;
    for (const auto& day : week) {
      if (!day.date || datePieces(*day.date).size() != 3 || !day.weekday || *day.weekday < 0 || *day.weekday > 6)
        continue;
      const std::int64_t received = day.count.value_or(0);
      kept.push_back(GitHubContributionDay{*day.date, static_cast<int>(*day.weekday),
                                           std::max<std::int64_t>(received, 0), levelFrom(day.level, received)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    if (!kept.empty()) result.weeks.push_back(std::move(kept));
  }
  std::optional<ga::WebAddress> profile;
  if (url) {
    profile = ga::WebAddress::parse(*url);
    if (profile && !ga::isGitHubWebAddress(*profile)) profile.reset();
  }
  if (!profile) profile = ga::WebAddress::parse(std::string(GitHubCLI::kWebRoot) + *login);
  if (profile) result.profile = profile->text;
  return result;
}

GitHubContributionsReading GitHubContributionsReader::read(const GitHubCLI::Setup& setup) {
  const auto path = GitHubCLI::locate(setup);
  if (!path) return {GitHubAccountState::noCLI(), std::nullopt};
  const auto environment = DevTool::environment(GitHubCLI::environment());
  const auto run = GitHubCLI::run(*path, arguments(), environment, setup);
  if (!run) return {GitHubAccountState::failed(std::string(GitHubCLI::kCouldNotStart)), std::nullopt};
  if (auto calendar = parse(run->output)) return {GitHubAccountState::ready(), std::move(calendar)};
  return {GitHubCLI::classify(*run), std::nullopt};
}

}  // namespace quorvale
