#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "QuorvaleKit/aiusage/AIUsageDroidCounter.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

TEST(AIUsageDroidCounterTest, TheTotalIsTheFourCountsOfTokenUsage) {
  const struct {
    std::string_view text;
    std::optional<std::int64_t> total;
  } cases[] = {
      {R"({"id":"s","title":"a } b","tokenUsage":{"inputTokens":100,"outputTokens":50,"cacheReadTokens":1000,"cacheCreationTokens":10,"thinkingTokens":7}})",
       1160},
      {R"( { "tokenUsage" : { "inputTokens" : 12.7 , "outputTokens":-5, "cacheReadTokens":"9" } } )", 12},
      {R"({"tokenUsage":null})", 0},
      {R"({"tokenUsage":42})", 0},
      {R"({"tokenUsage":{}})", 0},
      {R"({"tokenUsage":)", 0},
      {R"({"other":1})", std::nullopt},
      {R"({"other":1 "tokenUsage":{"inputTokens":1}})", std::nullopt},  // no comma after a member
      {"", std::nullopt},
      {"{}", std::nullopt},
      {R"([{"tokenUsage":{"inputTokens":1}}])", std::nullopt},
      {R"({"tokenUsage":{"inputTokens":3,"x":[1,2)", std::nullopt},  // an unskippable member
      {R"({"tokenUsage":{"inputTokens":3 "outputTokens":4}})", 3},   // no comma ends the object
      {R"({"tokenUsage":{"inputTokens":3}, then garbage)", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(readDroidTokenTotal(c.text), c.total) << c.text;
}

void writeSettings(const fs::path& file, std::int64_t input, std::time_t modified) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::trunc) << R"({"model":"m","tokenUsage":{"inputTokens":)" << input
                                       << R"(,"outputTokens":0}})";
  const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(std::time(nullptr) - modified);
  fs::last_write_time(file, when);
}

std::int64_t minuteOf(std::time_t t) { return static_cast<std::int64_t>(t / 60); }

TEST(AIUsageDroidCounterTest, CountsGrowthInTheMinuteTheFileWasModified) {
  test::TempDir home;
  const fs::path root = home / ".factory" / "sessions";
  const fs::path file = root / "proj x" / "abc.settings.json";
  const std::time_t t0 = std::time(nullptr) / 60 * 60 - 600;
  const TimePoint now = fromUnixSeconds(static_cast<double>(t0 + 900));
  writeSettings(file, 1160, t0);
  writeSettings(root / "old.settings.json", 5000, t0 - 9 * 86400);  // a baseline only
  writeSettings(root / ".hidden.settings.json", 7000, t0);
  AIUsageDroidCounter counter(root);
  EXPECT_EQ(counter.queue().name(), "kit.ai.droid");
  EXPECT_TRUE(counter.accepts(file.string()));
  EXPECT_FALSE(counter.accepts((root / "abc.json").string()));

  auto use = counter.count(std::nullopt, now);
  EXPECT_EQ(use.window, 1160);
  EXPECT_EQ(use.lastUsed, fromUnixSeconds(static_cast<double>(minuteOf(t0) * 60)));
  const std::set<std::string> changed{file.string()};
  EXPECT_EQ(counter.count(changed, now), use);  // unchanged: nothing added

  writeSettings(file, 1300, t0 + 120);
  use = counter.count(changed, now);
  EXPECT_EQ(use.window, 1300);
  EXPECT_EQ(use.lastUsed, fromUnixSeconds(static_cast<double>(minuteOf(t0 + 120) * 60)));

  writeSettings(file, 200, t0 + 180);  // dropped: a new baseline, nothing added
  EXPECT_EQ(counter.count(changed, now).window, 1300);
  writeSettings(file, 250, t0 + 240);
  EXPECT_EQ(counter.count(changed, now).window, 1350);

  // A hidden file is read when it arrives as a changed path; other paths are ignored.
  EXPECT_EQ(
      counter.count(std::set<std::string>{(root / ".hidden.settings.json").string(), (root / "x.json").string()}, now)
          .window,
      8350);
  // A full count keeps the baselines.
  EXPECT_EQ(counter.count(std::nullopt, now).window, 8350);
  counter.reset();
  EXPECT_EQ(counter.count(changed, now).window, 250);  // a full count from nothing: the hidden file is skipped
}

TEST(AIUsageDroidCounterTest, OldSessionsFillBaselinesButCountNothing) {
  test::TempDir home;
  const fs::path root = home / "sessions";
  const std::time_t old = std::time(nullptr) - 10 * 86400;
  writeSettings(root / "a.settings.json", 100, old);
  AIUsageDroidCounter counter(root);
  const TimePoint now = fromUnixSeconds(static_cast<double>(std::time(nullptr)));
  EXPECT_TRUE(counter.count(std::nullopt, now).isEmpty());
  writeSettings(root / "a.settings.json", 130, std::time(nullptr));
  EXPECT_EQ(counter.count(std::set<std::string>{(root / "a.settings.json").string()}, now).window, 30);
  AIUsageDroidCounter missing(home / "nowhere");
  EXPECT_TRUE(missing.count(std::nullopt, now).isEmpty());
}

}  // namespace
}  // namespace quorvale
