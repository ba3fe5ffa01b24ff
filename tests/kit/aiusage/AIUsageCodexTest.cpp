#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "QuorvaleKit/aiusage/AIUsageCodex.h"
#include "QuorvaleKit/aiusage/AIUsageReader.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using namespace AIUsageCodex;

void write(const fs::path& file, const std::string& text, bool append = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, (append ? std::ios::app : std::ios::trunc) | std::ios::binary) << text;
}

void age(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

std::string tokenLine(const std::string& timestamp, double used, const std::string& extra = "") {
  return R"({"timestamp":")" + timestamp + R"(","type":"event_msg","payload":{"type":"token_count","info":null,)" +
         R"("rate_limits":{"plan_type":"plus","primary":{"used_percent":)" + std::to_string(used) +
         R"(,"window_minutes":300,"resets_at":1700018000},"secondary":{"used_percent":"7","window_minutes":10080})" +
         extra + "}}}\n";
}

TEST(AIUsageCodexTest, PlansAndDecoding) {
  const struct {
    const char* plan;
    std::optional<std::string> shown;
  } plans[] = {{"ProLite", "Pro"},           {"free", "Free"},       {"free_business", "Business"},
               {"enterprise", "Enterprise"}, {"entX", "Enterprise"}, {"unknown", std::nullopt},
               {"", std::nullopt},           {"edu_pro", "Edu"},     {"weird", std::nullopt}};
  for (const auto& p : plans) EXPECT_EQ(codexPlanName(p.plan), p.shown) << p.plan;

  const TimePoint asOf = 5000;
  auto live = decodeCodexLimits(nlohmann::json::parse(R"({"planType":"pro",
      "primary":{"usedPercent":0.0,"windowDurationMins":300,"resetsInSeconds":17950},
      "secondary":{"usedPercent":" 3","windowDurationMins":10080},
      "credits":{"hasCredits":true,"balance":"12.50"}})"),
                                asOf, AIUsageReport::Source::live, true);
  EXPECT_EQ(live.plan, "Pro");
  ASSERT_EQ(live.limits.size(), 1u);  // a leading space makes the window skipped
  EXPECT_EQ(live.limits[0], (AIUsageLimit{0, 300, asOf + 17950, std::nullopt, true}));
  EXPECT_EQ(live.credits, "12.50");

  // The same figures from a log are never "not started"; 0.5 used is started.
  const auto log = decodeCodexLimits(nlohmann::json::parse(R"({"primary":{"used_percent":"42.5","window_minutes":300,
      "resets_in_seconds":18000},"credits":{"has_credits":false,"unlimited":true}})"),
                                     asOf, AIUsageReport::Source::log, false);
  EXPECT_EQ(log.limits.at(0), (AIUsageLimit{42.5, 300, asOf + 18000, std::nullopt, false}));
  EXPECT_EQ(log.credits, std::nullopt);
  const auto half = decodeCodexLimits(
      nlohmann::json::parse(R"({"primary":{"usedPercent":0.5,"windowDurationMins":300,"resetsInSeconds":18000}})"),
      asOf, AIUsageReport::Source::live, true);
  EXPECT_FALSE(half.limits.at(0).notStarted);
  const auto noTime = decodeCodexLimits(
      nlohmann::json::parse(
          R"({"primary":{"used_percent":1,"resets_in_seconds":60},"secondary":{"used_percent":"2%"}})"),
      std::nullopt, AIUsageReport::Source::log, false);
  ASSERT_EQ(noTime.limits.size(), 1u);
  EXPECT_EQ(noTime.limits[0].resetsAt, std::nullopt);
  EXPECT_EQ(decodeCodexLimits(nlohmann::json::parse(R"({"credits":{"hasCredits":true,"unlimited":true}})"), {},
                              AIUsageReport::Source::live, true)
                .credits,
            "Unlimited");
}

TEST(AIUsageCodexTest, SearchPathAndNewestLog) {
  test::TempDir home;
  const std::string fixed = "/opt/homebrew/bin:/usr/local/bin:" + (home / ".local/bin").string() + ":" +
                            (home / ".volta/bin").string() + ":" + (home / ".bun/bin").string() + ":" +
                            (home / ".npm-global/bin").string();
  EXPECT_EQ(codexSearchPath(home.path(), "/a::/b:"), fixed + ":/a:/b");
  EXPECT_EQ(codexSearchPath(home.path(), nullptr), fixed + ":/usr/bin:/bin:/usr/sbin:/sbin");
  fs::create_directories(home / ".nvm/versions/node/v9.8.1");
  fs::create_directories(home / ".nvm/versions/node/v20.11.0");
  EXPECT_EQ(codexSearchPath(home.path(), "/a"),
            fixed + ":" + (home / ".nvm/versions/node/v20.11.0/bin").string() + ":/a");

  const fs::path sessions = home / ".codex" / "sessions";
  EXPECT_EQ(newestCodexLog(sessions), std::nullopt);
  write(sessions / "2025" / "12" / "01" / "a.jsonl", "");
  write(sessions / ".9999" / "12" / "01" / "hidden.jsonl", "");
  write(sessions / "2026" / "01" / "03" / "notes.txt", "");
  EXPECT_EQ(newestCodexLog(sessions), std::nullopt);  // the newest day holds no log
  write(sessions / "2026" / "01" / "03" / "old.jsonl", "");
  write(sessions / "2026" / "01" / "03" / "new.jsonl", "");
  age(sessions / "2026" / "01" / "03" / "old.jsonl", 100);
  EXPECT_EQ(newestCodexLog(sessions), sessions / "2026" / "01" / "03" / "new.jsonl");

  // The command: an executable in the usual folders, else on the search path.
  EXPECT_EQ(codexExecutable(home.path(), (home / "nowhere").c_str()).has_value(),
            fs::exists("/usr/local/bin/codex") || fs::exists("/opt/homebrew/bin/codex"));
  write(home / "tools" / "codex", "#!/bin/sh\n");
  ::chmod((home / "tools" / "codex").c_str(), 0755);
  if (!fs::exists("/usr/local/bin/codex") && !fs::exists("/opt/homebrew/bin/codex")) {
    EXPECT_EQ(codexExecutable(home.path(), (home / "tools").c_str()), (home / "tools" / "codex").string());
  }
}

TEST(AIUsageCodexTest, TheScanFollowsTheNewestLogFromItsOffset) {
  test::TempDir home;
  const fs::path sessions = home / ".codex" / "sessions";
  const fs::path day = sessions / "2026" / "01" / "03";
  const fs::path first = day / "rollout-1.jsonl";
  write(first,
        R"({"type":"session_meta"})"
        "\n" +
            tokenLine("2026-01-03T10:00:00Z", 10) + tokenLine("2026-01-03T10:01:00.5Z", 20) +
            R"({"timestamp":"2026-01-03T10:02:00Z","payload":{"type":"token_count","rate_limits":{"primary":{}}}})"
            "\n");
  Log log;
  log.scan(sessions, std::nullopt);
  EXPECT_EQ(log.path, first.string());
  EXPECT_EQ(log.offset, fs::file_size(first));
  ASSERT_TRUE(log.report);
  EXPECT_EQ(log.report->limits.at(0).used, 20);  // the latest usable line; the empty windows are passed over
  EXPECT_EQ(log.report->plan, "Plus");
  EXPECT_EQ(log.report->source, AIUsageReport::Source::log);
  EXPECT_EQ(log.report->asOf, fromUnixSeconds(1767434460.5));
  ASSERT_EQ(log.report->limits.size(), 2u);

  // A partial line waits; an older line does not replace the newer report.
  const std::string partial = tokenLine("2026-01-03T10:05:00Z", 30);
  write(first, partial.substr(0, 50), true);
  const auto before = log.offset;
  log.scan(sessions, first.string());
  EXPECT_EQ(log.offset, before);
  write(first, partial.substr(50), true);
  log.scan(sessions, first.string());
  EXPECT_EQ(log.report->limits.at(0).used, 30);
  write(first, tokenLine("2026-01-03T09:00:00Z", 99), true);
  log.scan(sessions, std::nullopt);
  EXPECT_EQ(log.report->limits.at(0).used, 30);
  EXPECT_EQ(log.offset, fs::file_size(first));

  // A hint outside the sessions folder is ignored; an older hinted file leaves the followed one.
  const fs::path second = day / "rollout-2.jsonl";
  write(second, tokenLine("2026-01-03T11:00:00Z", 55));
  age(second, 3600);
  log.scan(sessions, (home / "elsewhere.jsonl").string());
  EXPECT_EQ(log.path, first.string());
  log.scan(sessions, second.string());
  EXPECT_EQ(log.path, first.string());
  age(second, 0);
  write(second, tokenLine("2026-01-03T11:00:00Z", 56), true);
  log.scan(sessions, second.string());
  EXPECT_EQ(log.path, second.string());
  EXPECT_EQ(log.report->limits.at(0).used, 56);
}

TEST(AIUsageCodexTest, TheFirstReadOfALargeLogLooksOnlyAtItsTail) {
  test::TempDir home;
  const fs::path sessions = home / ".codex" / "sessions";
  const fs::path file = sessions / "2026" / "01" / "03" / "big.jsonl";
  std::string text = tokenLine("2026-01-03T10:00:00Z", 77);  // only at the very start
  const std::string filler = R"({"type":"response_item","payload":{"text":")" + std::string(1000, 'x') + "\"}}\n";
  while (text.size() < (2u << 20)) text += filler;
  write(file, text);
  Log log;
  log.scan(sessions, std::nullopt);
  EXPECT_EQ(log.report, std::nullopt);
  EXPECT_EQ(log.offset, text.size());
  // Caught up by more than 8 MiB: only the tail is read again, and the line at its end is found.
  std::string more;
  while (more.size() <= Log::kCatchUp) more += filler;
  more += tokenLine("2026-01-03T12:00:00Z", 88);
  write(file, more, true);
  log.scan(sessions, std::nullopt);
  ASSERT_TRUE(log.report);
  EXPECT_EQ(log.report->limits.at(0).used, 88);
}

fs::path fakeCodex(const test::TempDir& dir, const std::string& body) {
  const fs::path script = dir / "bin dir" / "codex";
  write(script, "#!/bin/sh\n[ \"$1\" = app-server ] || exit 3\necho $$ > \"" + (dir / "pid").string() + "\"\n" + body);
  ::chmod(script.c_str(), 0755);
  return script;
}

bool reaped(const test::TempDir& dir) {
  std::ifstream file(dir / "pid");
  pid_t pid = 0;
  file >> pid;
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Reaping follows the answer on another thread: a loaded machine may take a while.
bool reapedSoon(const test::TempDir& dir) {
  for (int i = 0; i < 600 && !reaped(dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return reaped(dir);
}

TEST(AIUsageCodexTest, TheAppServerIsAskedForItsRateLimits) {
  test::TempDir dir;
  const auto script = fakeCodex(dir, R"(while IFS= read -r line; do
  printf '%s\n' "$line" >> ")" + (dir / "heard").string() +
                                         R"("
  case "$line" in
    *'"id":1'*) echo 'not json'; echo '{"method":"account/updated"}'; echo '{"id":1,"error":{"code":-32600}}' ;;
    *'"id":2'*) echo '{"id":2,"result":{"rateLimits":{"planType":"team","primary":{"usedPercent":42.5,"windowDurationMins":300,"resetsAt":1700018000}}}}' ;;
  esac
done
)");
  const auto report = readCodexRateLimits(script.string(), "quorvale", "Quorvale", dir.path(), 10);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->source, AIUsageReport::Source::live);
  EXPECT_EQ(report->plan, "Team");
  EXPECT_EQ(report->limits, (std::vector<AIUsageLimit>{{42.5, 300, fromUnixSeconds(1700018000), std::nullopt, false}}));
  std::ifstream heard(dir / "heard");
  std::vector<nlohmann::json> messages;
  for (std::string line; std::getline(heard, line);) messages.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["method"], "initialize");
  EXPECT_EQ(messages[0]["params"]["clientInfo"]["name"], "quorvale");
  EXPECT_EQ(messages[1], (nlohmann::json{{"method", "initialized"}}));
  EXPECT_EQ(messages[2]["params"]["excludeResetCreditDetails"], true);
  EXPECT_TRUE(reapedSoon(dir));
}

// The most memory this process has held since the peak was last reset, in kilobytes; none without /proc.
std::optional<long> peakKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return std::nullopt;
}

TEST(AIUsageCodexTest, AnEndlessReplyLineIsDroppedWithoutHoldingIt) {
  test::TempDir dir;
  // 256 MiB without a line feed before the real replies.
  const auto script = fakeCodex(dir, R"(head -c 268435456 /dev/zero | tr '\0' x
echo
while IFS= read -r line; do
  case "$line" in
    *'"id":1'*) echo '{"id":1,"result":{}}' ;;
    *'"id":2'*) echo '{"id":2,"result":{"rateLimits":{"primary":{"usedPercent":7,"windowDurationMins":300}}}}' ;;
  esac
done
)");
  const bool measured = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5") && peakKilobytes();
  QUORVALE_REQUIRE(measured, "/proc/self/clear_refs");
  const long before = *peakKilobytes();
  const auto report = readCodexRateLimits(script.string(), "q", "Q", dir.path(), 120);
  const long grown = *peakKilobytes() - before;
  ASSERT_TRUE(report);
  EXPECT_EQ(report->limits.at(0).used, 7);
  EXPECT_LT(grown, 64 * 1024) << "kilobytes held while the long line went by";
}

TEST(AIUsageCodexTest, ASilentOrFailingAppServerGivesNothingAndIsReaped) {
  test::TempDir dir;
  const auto silent = fakeCodex(dir, "sleep 600 &\nwait\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readCodexRateLimits(silent.string(), "q", "Q", dir.path(), 0.5), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // the deadline, not the sleep
  EXPECT_TRUE(reapedSoon(dir));

  const auto erring = fakeCodex(dir, R"(while IFS= read -r line; do
  case "$line" in
    *'"id":1'*) echo '{"id":1,"result":{}}' ;;
    *'"id":2'*) echo '{"id":2,"error":{"code":1}}' ;;
  esac
done
)");
  EXPECT_EQ(readCodexRateLimits(erring.string(), "q", "Q", dir.path(), 10), std::nullopt);
  const auto quitting = fakeCodex(dir, "exit 0\n");
  EXPECT_EQ(readCodexRateLimits(quitting.string(), "q", "Q", dir.path(), 10), std::nullopt);
  EXPECT_EQ(readCodexRateLimits((dir / "missing").string(), "q", "Q", dir.path(), 10), std::nullopt);
}

TEST(AIUsageCodexTest, TheReaderReportsTheLogAndItsLastActivity) {
  test::TempDir home;
  AIUsageReader reader(home.path(), home / "data");
  fs::create_directories(home / ".codex" / "sessions");
  auto limits = reader.readLimits({AIUsageTool::codex}, std::nullopt);
  EXPECT_TRUE(limits.installed.contains(AIUsageTool::codex));
  EXPECT_EQ(limits.codex, std::nullopt);
  EXPECT_EQ(limits.codexLastActive, std::nullopt);
  const fs::path file = home / ".codex" / "sessions" / "2026" / "01" / "03" / "r.jsonl";
  write(file, tokenLine("2026-01-03T10:00:00Z", 12));
  limits = reader.readLimits({AIUsageTool::codex}, file.string());
  ASSERT_TRUE(limits.codex);
  EXPECT_EQ(limits.codex->limits.at(0).used, 12);
  ASSERT_TRUE(limits.codexLastActive);
}

}  // namespace
}  // namespace quorvale
