#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "QuorvaleKit/aiusage/AIUsageClaudeCounter.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

double unixNow() { return static_cast<double>(std::time(nullptr)); }

std::string iso(double unixSeconds) {
  const auto whole = static_cast<std::time_t>(std::floor(unixSeconds));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return std::string(text) + "." +
         std::to_string(static_cast<int>((unixSeconds - static_cast<double>(whole)) * 1000) + 1000).substr(1) + "Z";
}

std::string assistant(const std::string& id, double time, std::int64_t input, std::int64_t output = 0,
                      const std::string& requestId = "req_1") {
  std::string line = R"({"parentUuid":"p","type":"assistant","message":{"id":")" + id +
                     R"(","type":"message","role":"assistant","content":[{"type":"text","text":"a \"}\" b"}],)" +
                     R"("usage":{"input_tokens":)" + std::to_string(input) +
                     R"(,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":)" +
                     std::to_string(output) + R"(,"service_tier":"standard"}})";
  if (!requestId.empty()) line += R"(,"requestId":")" + requestId + R"(")";
  return line + R"(,"timestamp":")" + iso(time) + R"("})";
}

void append(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

struct ClaudeHome {
  test::TempDir home;
  fs::path projects = home.path() / ".claude" / "projects";
  fs::path log = projects / "-home-me-my project" / "session one.jsonl";
  // Messages a little after the logs are born, so none is older than its file.
  double t0 = std::floor(unixNow() / 60) * 60 + 120;
  TimePoint now = fromUnixSeconds(t0 + 3600);
  ClaudeHome() { fs::create_directories(projects); }
  std::string path() const { return log.string(); }
};

std::int64_t minuteOf(double unixSeconds) { return static_cast<std::int64_t>(std::floor(unixSeconds / 60)); }
TimePoint atMinute(std::int64_t minute) { return fromUnixSeconds(static_cast<double>(minute) * 60); }

TEST(AIUsageClaudeCounterTest, AMessageCountsOnceAtItsHighestTotalInTheMinuteOfItsFirstLine) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  append(h.log, assistant("msg_a", h.t0, 100) + "\n" + assistant("msg_a", h.t0 + 90, 150) + "\n" +
                    R"({"type":"user","message":{"role":"user","content":"hi"}})"
                    "\n" +
                    assistant("msg_a", h.t0 + 200, 120) + "\n");
  auto use = counter.count(std::nullopt, h.now);
  EXPECT_EQ(use.window, 150);
  EXPECT_EQ(use.lastUsed, atMinute(minuteOf(h.t0)));
  EXPECT_EQ(use.windowStart, atMinute(minuteOf(h.t0)));

  append(h.log, assistant("msg_a", h.t0 + 300, 200) + "\n");
  use = counter.count(std::set<std::string>{h.path()}, h.now);
  EXPECT_EQ(use.window, 200);
  EXPECT_EQ(use.lastUsed, atMinute(minuteOf(h.t0)));

  // The same data counted again adds nothing.
  EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now), use);
  EXPECT_EQ(counter.count(std::nullopt, h.now), use);
}

TEST(AIUsageClaudeCounterTest, OnlyARecognisedOtherMessageSeparatesRepeatsOfAMessage) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  append(h.log, assistant("msg_a", h.t0, 10) + "\n" + assistant("msg_b", h.t0 + 60, 1) + "\n" +
                    assistant("msg_a", h.t0 + 120, 10) + "\n" +
                    R"({"type":"progress","data":"x"})"
                    "\n" +
                    assistant("msg_a", h.t0 + 180, 10) + "\n");
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 21);
}

TEST(AIUsageClaudeCounterTest, RecognisesOnlyAssistantLinesWithTimeIdAndUsage) {
  const double t = 1'700'000'000;
  const std::string padding(5000, 'x');
  const struct {
    std::string line;
    std::optional<std::int64_t> tokens;
  } cases[] = {
      {assistant("m", t, 7, 3), 10},
      {assistant("m", t, 7, 3, ""), 10},  // no request id: keyed by the message id alone
      {R"({"type":"user","message":{"id":"m","role":"assistant","usage":{"input_tokens":5}},"timestamp":")" + iso(t) +
           R"("})",
       std::nullopt},
      {R"({"pad":")" + padding +
           R"(","type":"assistant","message":{"id":"m","role":"assistant","usage":{"input_tokens":5}},"timestamp":")" +
           iso(t) + R"("})",
       std::nullopt},  // the pattern lies beyond the first 4096 bytes
      {R"({"type":"assistant","message":{"role":"assistant","usage":{"input_tokens":5}},"timestamp":")" + iso(t) +
           R"("})",
       std::nullopt},  // no message id
      {R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":30,"cache_creation_input_tokens":400}},"timestamp":")" +
           iso(t) + R"("})",
       433},
      {R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{"server_tool_use":{"web":1}}},"timestamp":")" +
           iso(t) + R"("})",
       0},
      {R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{}},"timestamp":")" + iso(t) + R"("})",
       std::nullopt},
      {R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{"input_tokens":"12","output_tokens":-4,"cache_read_input_tokens":null,"cache_creation_input_tokens":2.9}},"timestamp":")" +
           iso(t) + R"("})",
       2},
      {R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{"input_tokens":5}},"timestamp":"soon"})",
       std::nullopt},
      {R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{"input_tokens":5}},"timestamp":")" +
           iso(t),
       std::nullopt},  // cut off inside the timestamp
      {R"(["type","assistant",{"role":"assistant"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto line = AIUsageClaudeCounter::readAssistantLine(c.line);
    EXPECT_EQ(line ? std::optional(line->tokens) : std::nullopt, c.tokens) << c.line.substr(0, 200);
    if (line) {
      EXPECT_NEAR(line->time, t, 0.001);
    }
  }
  const auto withRequest = AIUsageClaudeCounter::readAssistantLine(assistant("m", t, 1, 0, "r1"));
  const auto otherRequest = AIUsageClaudeCounter::readAssistantLine(assistant("m", t, 1, 0, "r2"));
  ASSERT_TRUE(withRequest && otherRequest);
  EXPECT_NE(withRequest->key, otherRequest->key);
}

TEST(AIUsageClaudeCounterTest, APartialLastLineWaitsAndOverLongLinesAreSkippedWhole) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  // A line that straddles the read chunk, one longer than the longest carried line, then a last line
  // without its newline.
  const std::string nearChunk(AIUsageClaudeCounter::kChunk - 50, ' ');
  const std::string huge(AIUsageClaudeCounter::kLongestLine + 2 * AIUsageClaudeCounter::kChunk, 'z');
  const std::string hugeLine =
      R"({"type":"assistant","message":{"id":"big","role":"assistant","usage":{"input_tokens":1000}},"timestamp":")" +
      iso(h.t0) + R"(","pad":")" + huge + R"("})";
  const std::string last = assistant("msg_c", h.t0 + 60, 3);
  append(h.log, nearChunk + "\n" + assistant("msg_a", h.t0, 5) + "\n" + hugeLine + "\n" + assistant("msg_b", h.t0, 7) +
                    "\n" + last.substr(0, 40));
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 12);
  append(h.log, last.substr(40) + "\n");
  EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now).window, 15);
}

// Bytes this process has read from files so far.
std::uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST(AIUsageClaudeCounterTest, AnOverLongLastLineIsNotReadAgainAtEveryCount) {
  QUORVALE_REQUIRE(fs::exists("/proc/self/io"), "/proc/self/io");
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  // A line still being written, already longer than the longest line carried.
  const std::string huge(AIUsageClaudeCounter::kLongestLine + AIUsageClaudeCounter::kChunk, 'z');
  append(h.log, assistant("msg_a", h.t0, 5) + "\n" + R"({"type":"assistant","pad":")" + huge);
  auto before = bytesRead();
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 5);
  ASSERT_GT(bytesRead() - before, huge.size());

  for (int round = 0; round < 3; ++round) {
    append(h.log, "zzzz");
    before = bytesRead();
    EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now).window, 5);
    EXPECT_LT(bytesRead() - before, static_cast<std::uint64_t>(AIUsageClaudeCounter::kChunk)) << round;
  }
  // Its end is skipped with it; the lines after it count.
  append(h.log, R"("})"
                "\n" +
                    assistant("msg_b", h.t0, 7) + "\n");
  EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now).window, 12);
}

TEST(AIUsageLineLogTest, OnlyPlainFilesAreOpenedAndAFifoIsNeverWaitedOn) {
  test::TempDir dir;
  append(dir / "real.jsonl", "{}\n");
  fs::create_symlink(dir / "real.jsonl", dir / "linked.jsonl");
  const auto fifo = dir / "pipe.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& readable : {dir / "real.jsonl", dir / "linked.jsonl"}) {
    const int fd = AIUsageLineLog::open(readable.string());
    EXPECT_GE(fd, 0) << readable;
    if (fd >= 0) AIUsageLineLog::close(fd);
  }
  EXPECT_EQ(AIUsageLineLog::open(dir.path().string()), -1);
  int fd = 0;
  EXPECT_TRUE(test::returnsDespiteFifo(fifo, [&] { fd = AIUsageLineLog::open(fifo.string()); }));
  EXPECT_EQ(fd, -1);
  if (fd >= 0) AIUsageLineLog::close(fd);
}

TEST(AIUsageClaudeCounterTest, ReplacedAndTruncatedLogsAreReadAgainFromTheStart) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  append(h.log, assistant("msg_a", h.t0, 100) + "\n" + assistant("msg_b", h.t0, 50) + "\n");
  ASSERT_EQ(counter.count(std::nullopt, h.now).window, 150);

  // An atomic replacement: a new file renamed over the log, longer than the old one.
  const fs::path fresh = h.log.parent_path() / "fresh.tmp";
  append(fresh, assistant("msg_c", h.t0, 1000) + "\n" + assistant("msg_d", h.t0, 2000) + "\n" +
                    assistant("msg_e", h.t0, 4000) + "\n");
  fs::rename(fresh, h.log);
  EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now).window, 150 + 7000);

  // Truncated in place and rewritten shorter than the saved offset.
  { std::ofstream(h.log, std::ios::trunc) << assistant("msg_f", h.t0, 9) << "\n"; }
  EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now).window, 150 + 7000 + 9);
}

TEST(AIUsageClaudeCounterTest, FullCountsSkipToolResultsHiddenAndOldFilesAndForgetDeletedLogs) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  EXPECT_FALSE(counter.accepts((h.projects / "p" / "tool-results" / "x.jsonl").string()));
  EXPECT_FALSE(counter.accepts((h.projects / "p" / "x.json").string()));
  EXPECT_TRUE(counter.accepts(h.path()));
  EXPECT_EQ(counter.watchedFolders(), std::vector{fs::canonical(h.projects).string()});
  EXPECT_EQ(counter.queue().name(), "kit.ai.claude");

  append(h.log, assistant("msg_a", h.t0, 1) + "\n");
  append(h.projects / "p" / "tool-results" / "r.jsonl", assistant("msg_t", h.t0, 10) + "\n");
  append(h.projects / ".hidden" / "h.jsonl", assistant("msg_h", h.t0, 100) + "\n");
  append(h.projects / "p" / ".h.jsonl", assistant("msg_i", h.t0, 1000) + "\n");
  const fs::path old = h.projects / "p" / "old.jsonl";
  append(old, assistant("msg_o", h.t0, 10000) + "\n");
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 9);
  fs::last_write_time(old, longAgo);
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 1);
  // Named directly, a tool-results log is still not read.
  EXPECT_EQ(
      counter.count(std::set<std::string>{(h.projects / "p" / "tool-results" / "r.jsonl").string()}, h.now).window, 1);

  // Deleted and written again: a full count no longer holds its mark, so it is read afresh and its
  // messages, already in the minute table, count again as a new log's would.
  fs::remove(h.log);
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 1);
  append(h.log, assistant("msg_z", h.t0, 2) + "\n");
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 3);
}

TEST(AIUsageClaudeCounterTest, AfterResetAChangedSetStillMakesAFullCount) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  const fs::path other = h.projects / "q" / "other.jsonl";
  append(h.log, assistant("msg_a", h.t0, 10) + "\n");
  append(other, assistant("msg_b", h.t0, 20) + "\n");
  const auto first = counter.count(std::nullopt, h.now);
  EXPECT_EQ(first.window, 30);
  counter.reset();
  EXPECT_EQ(counter.count(std::set<std::string>{h.path()}, h.now), first);
  // Changes of other files are ignored once it has counted.
  append(other, assistant("msg_c", h.t0, 5) + "\n");
  EXPECT_EQ(counter.count(std::set<std::string>{h.path(), "/elsewhere/not-a-log.txt"}, h.now).window, 30);
  EXPECT_EQ(counter.count(std::set<std::string>{other.string()}, h.now).window, 35);
}

TEST(AIUsageClaudeCounterTest, MessagesOlderThanTheirLogAreNotCounted) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  append(h.log, assistant("msg_old", h.t0 - 600, 70) + "\n" + assistant("msg_old", h.t0 - 500, 90) + "\n" +
                    assistant("msg_new", h.t0, 5) + "\n");
  struct statx info {};
  const bool hasBirth = statx(AT_FDCWD, h.path().c_str(), 0, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME);
  // Without a birth time (some file systems keep none) no floor applies.
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, hasBirth ? 5 : 95);
}

TEST(AIUsageClaudeCounterTest, ALargeLogIsEnteredNearTheCutoff) {
  ClaudeHome h;
  AIUsageClaudeCounter counter(h.projects);
  // 12 MiB of lines one minute apart, about 20 days ending now.
  const double start = h.t0 - 20 * 86400;
  std::string text;
  std::vector<std::pair<double, std::uint64_t>> starts;  // time, offset
  const std::string pad(400, ' ');
  for (int i = 0; text.size() < (12u << 20); ++i) {
    const double t = start + i * 60;
    starts.emplace_back(t, text.size());
    text += R"({"type":"user","timestamp":")" + iso(t) + R"(","pad":")" + pad + "\"}\n";
  }
  append(h.log, text);
  const double before = h.t0 - 3 * 86400;
  const auto offset = counter.seekStart(h.path(), text.size(), before);
  ASSERT_GT(offset, 0u);
  // The seek lands on the start of a line earlier than `before`, within the 2 MiB it stops at.
  const auto line = std::find_if(starts.begin(), starts.end(), [&](const auto& s) { return s.second == offset; });
  ASSERT_NE(line, starts.end());
  EXPECT_LT(line->first, before);
  const auto target = std::find_if(starts.begin(), starts.end(), [&](const auto& s) { return s.first >= before; });
  EXPECT_LE(target->second - offset, AIUsageClaudeCounter::kSeekSpan);
  EXPECT_EQ(counter.seekStart(h.path(), text.size(), start - 10), 0u);
  EXPECT_EQ(counter.seekStart((h.projects / "missing.jsonl").string(), text.size(), before), 0u);
}

}  // namespace
}  // namespace quorvale
