#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/github/GitHubContributions.h"
#include "tests/kit/github/FakeGh.h"

namespace quorvale {
namespace {

using R = GitHubContributionsReader;
using Day = GitHubContributionDay;
using Levels = std::vector<std::vector<std::optional<int>>>;
constexpr std::nullopt_t _ = std::nullopt;

std::string calendarAnswer(const std::string& viewerExtra, const std::string& calendar) {
  return R"({"data":{"viewer":{)" + viewerExtra + R"("contributionsCollection":{"contributionCalendar":)" + calendar +
         "}}}}";
}

TEST(GitHubContributionsReaderTest, CapturedCalendarIsReadWithItsFigures) {
  test::FakeGh gh;
  gh.answer("", {test::fixture("contributions.json"), "", 0});
  const auto reading = R::read(gh.setup());
  const auto calls = gh.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, R::arguments());
  ASSERT_EQ(calls[0].arguments.size(), 4u);
  EXPECT_EQ(calls[0].arguments[2], "-f");
  EXPECT_EQ(calls[0].arguments[3].size(), 236u);
  EXPECT_EQ(std::count(calls[0].arguments[3].begin(), calls[0].arguments[3].end(), '\n'), 11);
  EXPECT_EQ(calls[0].quietVariables, "1|1|1");

  ASSERT_EQ(reading.state, GitHubAccountState::ready());
  ASSERT_TRUE(reading.contributions.has_value());
  const auto& c = *reading.contributions;
  EXPECT_EQ(c.login, "octocat");
  EXPECT_EQ(c.profile, "https://github.com/octocat");
  EXPECT_EQ(c.total, 1234);
  // Days that break the rules are dropped; a week left empty goes; days sorted within their week.
  const std::vector<std::vector<Day>> weeks{
      {{"2024-04-26", 5, 0, 0}, {"2024-04-27", 6, 2, 1}},
      {{"2024-04-28", 0, 5, 2}, {"2024-04-29", 1, 9, 4}, {"2024-05-01", 3, 3, 1}, {"2024-05-02", 4, 0, 0}},
      {{"2024-05-05", 0, 6, 3}, {"2024-05-06", 1, 0, 0}},
  };
  EXPECT_EQ(c.weeks, weeks);
  EXPECT_EQ(c.days().size(), 8u);
  EXPECT_EQ(c.currentStreak(), 1);
  EXPECT_EQ(c.longestStreak(), 4);
  EXPECT_EQ(c.thisWeek(), 6);
  EXPECT_EQ(c.months(), (std::vector<GitHubContributions::MonthStart>{{2, 5}}));
  EXPECT_EQ(c.levels(20), (Levels{{_, _, _, _, _, 0, 1}, {2, 4, _, 1, 0, _, _}, {3, 0, _, _, _, _, _}}));
  EXPECT_EQ(c.levels(1), (Levels{{3, 0, _, _, _, _, _}}));
  EXPECT_TRUE(c.levels(0).empty());
  EXPECT_TRUE(c.levels(-3).empty());
}

TEST(GitHubContributionsReaderTest, RunsAndAnswers) {
  struct Case {
    std::string name;
    test::FakeGh::Reply reply;
    double timeout;
    GitHubAccountState state;
    bool calendar;
  };
  const std::string good = test::fixture("contributions.json");
  const Case cases[] = {
      {"calendar despite exit 1", {good, "gh: something odd\n", 1}, 10, GitHubAccountState::ready(), true},
      {"empty object", {"{}", "", 0}, 10, GitHubAccountState::failed("GitHub CLI stopped without saying why"), false},
      {"no login",
       {calendarAnswer("", R"({"totalContributions":3})"), "", 0},
       10,
       GitHubAccountState::failed("GitHub CLI stopped without saying why"),
       false},
      {"wrong kind deep inside",
       {calendarAnswer(R"("login":"a",)", R"({"weeks":[{"contributionDays":[{"weekday":"1"}]}]})"), "", 0},
       10,
       GitHubAccountState::failed("GitHub CLI stopped without saying why"),
       false},
      {"wrong kind next to a missing login",
       {calendarAnswer(R"("url":5,)", "{}"), "gh: odd\n", 1},
       10,
       GitHubAccountState::failed("odd"),
       false},
      {"signed out",
       {"", "HTTP 401: Bad credentials (https://api.github.com/graphql)\n", 1},
       10,
       GitHubAccountState::signedOut(),
       false},
      {"garbage",
       {std::string("\xff\xfe garbage \x01", 13), "", 0},
       10,
       GitHubAccountState::failed("GitHub CLI stopped without saying why"),
       false},
      {"hangs after half an answer",
       {good.substr(0, good.size() / 2), "", 0, 30},
       0.4,
       GitHubAccountState::offline(),
       false},
  };
  for (const auto& c : cases) {
    test::FakeGh gh;
    gh.answer("", c.reply);
    const auto reading = R::read(gh.setup(c.timeout));
    EXPECT_EQ(reading.state, c.state) << c.name;
    EXPECT_EQ(reading.contributions.has_value(), c.calendar) << c.name;
  }
}

TEST(GitHubContributionsReaderTest, NoToolAndToolThatCannotStart) {
  test::TempDir dir;
  EXPECT_EQ(R::read(GitHubCLI::Setup{{(dir / "gh").string()}, 5}),
            (GitHubContributionsReading{GitHubAccountState::noCLI(), std::nullopt}));
  const auto path = (dir / "broken").string();
  std::ofstream(path) << "#!/nonexistent/interpreter\n";
  ::chmod(path.c_str(), 0755);
  EXPECT_EQ(R::read(GitHubCLI::Setup{{path}, 5}),
            (GitHubContributionsReading{GitHubAccountState::failed("GitHub CLI couldn\u2019t start"), std::nullopt}));
}

TEST(GitHubContributionsReaderTest, CalendarWithoutWeeksAndOddTotals) {
  auto c = R::parse(calendarAnswer(R"("login":"a",)", R"({"totalContributions":42})"));
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->weeks.empty());
  EXPECT_EQ(c->total, 42);
  EXPECT_EQ(c->currentStreak(), 0);
  EXPECT_EQ(c->thisWeek(), 0);
  EXPECT_TRUE(c->months().empty());
  c = R::parse(calendarAnswer(R"("login":"a",)", R"({"totalContributions":-5})"));
  EXPECT_EQ(c->total, 0);
  EXPECT_FALSE(R::parse(calendarAnswer(R"("login":"a",)", "null")).has_value());
}

TEST(GitHubContributionsReaderTest, Profiles) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"("url":"https://github.com/ada",)", "https://github.com/ada"},
      {R"("url":"https://gist.github.com/ada",)", "https://gist.github.com/ada"},
      {R"("url":"http://github.com/ada",)", "https://github.com/octo"},
      {R"("url":"https://evil.example/github.com",)", "https://github.com/octo"},
      {R"js("url":"javascript:alert(1)",)js", "https://github.com/octo"},
      {R"("url":"not an address",)", "https://github.com/octo"},
      {"", "https://github.com/octo"},
  };
  for (const auto& [extra, profile] : cases) {
    const auto c = R::parse(calendarAnswer(R"("login":"octo",)" + extra, "{}"));
    ASSERT_TRUE(c.has_value()) << extra;
    EXPECT_EQ(c->profile, profile) << extra;
  }
  // A login that cannot make an address leaves no profile.
  EXPECT_FALSE(R::parse(calendarAnswer(R"("login":"two words",)", "{}"))->profile.has_value());
}

TEST(GitHubContributionsReaderTest, DayRules) {
  struct Case {
    std::string day;
    std::optional<Day> kept;
  };
  const Case cases[] = {
      {R"({"date":"2024-x-y","weekday":2})", Day{"2024-x-y", 2, 0, 0}},
      {R"({"date":"2024--05-01","weekday":2,"contributionCount":1})", Day{"2024--05-01", 2, 1, 1}},
      {R"({"date":"2024-05","weekday":2})", std::nullopt},
      {R"({"date":"2024-05-01","weekday":7})", std::nullopt},
      {R"({"date":"2024-05-01"})", std::nullopt},
      {R"({"date":"2024-05-01","weekday":0,"contributionCount":3,"contributionLevel":"first_quartile"})",
       Day{"2024-05-01", 0, 3, 1}},
      {R"({"date":"2024-05-01","weekday":0,"contributionCount":0,"contributionLevel":"first_quartile"})",
       Day{"2024-05-01", 0, 0, 0}},
      {R"({"date":"2024-05-01","weekday":0,"contributionCount":-2})", Day{"2024-05-01", 0, 0, 0}},
      {R"({"date":"2024-05-01","weekday":0,"contributionCount":0,"contributionLevel":"FOURTH_QUARTILE"})",
       Day{"2024-05-01", 0, 0, 4}},
  };
  for (const auto& c : cases) {
    const auto cal = R::parse(calendarAnswer(R"("login":"a",)", R"({"weeks":[{"contributionDays":[)" + c.day + "]}]}"));
    ASSERT_TRUE(cal.has_value()) << c.day;
    if (c.kept) {
      ASSERT_EQ(cal->weeks.size(), 1u) << c.day;
      EXPECT_EQ(cal->weeks[0], std::vector<Day>{*c.kept}) << c.day;
    } else {
      EXPECT_TRUE(cal->weeks.empty()) << c.day;
    }
  }
}

GitHubContributions withCounts(const std::vector<std::int64_t>& counts) {
  GitHubContributions c;
  std::vector<Day> week;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    week.push_back(Day{"2024-01-" + std::to_string(10 + i), static_cast<int>(i % 7), counts[i], 0});
    if (week.size() == 7) c.weeks.push_back(std::exchange(week, {}));
  }
  if (!week.empty()) c.weeks.push_back(week);
  return c;
}

TEST(GitHubContributionsReaderTest, Streaks) {
  struct Case {
    std::vector<std::int64_t> counts;
    int current, longest;
  };
  const Case cases[] = {
      {{1, 3, 0, 2, 0}, 1, 2},
      {{1, 0, 4, 5}, 2, 2},
      {{0, 0, 0}, 0, 0},
      {{1, 1, 0, 1, 1, 1, 0}, 3, 3},
      {{}, 0, 0},
      {{0}, 0, 0},
      {{4}, 1, 1},
      {{2, 2, 2, 2, 2, 2, 2, 2, 2}, 9, 9},
      {{5, 0, 0}, 0, 1},
  };
  for (const auto& c : cases) {
    const auto cal = withCounts(c.counts);
    EXPECT_EQ(cal.currentStreak(), c.current) << c.counts.size();
    EXPECT_EQ(cal.longestStreak(), c.longest) << c.counts.size();
  }
  EXPECT_EQ(withCounts({1, 2, 3, 4, 5, 6, 7, 10, 20}).thisWeek(), 30);
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(withCounts({big, big}).thisWeek(), big) << "a sum too large for the type stays at its largest";
}

TEST(GitHubContributionsReaderTest, MonthsAndMonthNumbers) {
  const auto calendarOfWeeks = [](const std::vector<std::string>& firstDates) {
    GitHubContributions c;
    for (const auto& d : firstDates) c.weeks.push_back({Day{d, 0, 0, 0}});
    return c;
  };
  using M = std::vector<GitHubContributions::MonthStart>;
  EXPECT_EQ(calendarOfWeeks({"2024-05-01", "2024-05-08", "2024-06-05", "2025-06-04"}).months(), (M{{0, 5}, {2, 6}}));
  EXPECT_EQ(calendarOfWeeks({"2024-05-05", "2024-05-12", "2024-06-02"}).months(), (M{{2, 6}}));
  // Unreadable weeks change nothing; the first readable one after them counts as new.
  EXPECT_EQ(calendarOfWeeks({"bad", "2024-x-01", "2024-05-12", "2024-05-19"}).months(), (M{{2, 5}}));

  const std::pair<std::string, std::optional<int>> numbers[] = {
      {"2024-05-17", 5}, {"2024-13-01", 13}, {"2024-+7-01", 7},  {"2024--05-01", 5},
      {"2024-5x-01", _}, {"2024-05", _},     {"2024-+-1-01", _}, {"2024-99999999999999999999-01", _},
  };
  for (const auto& [date, month] : numbers) EXPECT_EQ((Day{date, 0, 0, 0}.month()), month) << date;
}

}  // namespace
}  // namespace quorvale
