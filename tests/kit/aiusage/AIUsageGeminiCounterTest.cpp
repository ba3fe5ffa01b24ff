#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "QuorvaleKit/aiusage/AIUsageGeminiCounter.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::string iso(double unixSeconds) {
  const auto whole = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string reply(const std::string& id, double time, const std::string& tokens, const std::string& type = "gemini") {
  return R"({"id":")" + id + R"(","timestamp":")" + iso(time) + R"(","type":")" + type +
         R"(","content":"a \"tokens\" {","tokens":)" + tokens + "}";
}

void append(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

struct GeminiHome {
  test::TempDir home;
  fs::path root = home.path() / ".gemini" / "tmp";
  fs::path chats = root / "a1b2 c3?" / "chats";
  fs::path log = chats / "session-1.jsonl";
  double t0 = std::floor(static_cast<double>(std::time(nullptr)) / 60) * 60;
  TimePoint now = fromUnixSeconds(t0 + 3600);
  GeminiHome() { fs::create_directories(chats); }
};

TEST(AIUsageGeminiCounterTest, ReadsLineLogsOnFromTheirOffsetAndCountsEachReplyOnce) {
  GeminiHome h;
  AIUsageGeminiCounter counter(h.root);
  EXPECT_EQ(counter.queue().name(), "kit.ai.gemini");
  append(h.log, R"({"sessionId":"s","projectHash":"p"})"
                "\n" +
                    reply("r1", h.t0, R"({"input":100,"output":20,"thoughts":3,"tool":1})") + "\n" +
                    R"({"$set":{"lastUpdated":"x","messages":[)" + reply("r2", h.t0, R"({"total":7})") + "," +
                    reply("r1", h.t0, R"({"total":124})") + R"(,"junk",{}]}})" + "\n");
  EXPECT_EQ(counter.count(std::nullopt, h.now).window, 124 + 7);

  // One more line, and a last line still without its line feed.
  const std::string last = reply("r4", h.t0 + 60, R"({"total":1000})");
  append(h.log, reply("r3", h.t0 + 60, R"({"total":50})") + "\n" + last.substr(0, 30));
  const std::set<std::string> changed{h.log.string()};
  EXPECT_EQ(counter.count(changed, h.now).window, 181);
  append(h.log, last.substr(30) + "\n");
  EXPECT_EQ(counter.count(changed, h.now).window, 1181);
  EXPECT_EQ(counter.count(changed, h.now).window, 1181);

  // Rewritten from scratch: the same replies are recorded again under their ids, not added.
  const fs::path fresh = h.chats / "tmp";
  append(fresh, reply("r1", h.t0, R"({"total":124})") + "\n" + reply("r9", h.t0, R"({"total":1})") + "\n");
  fs::rename(fresh, h.log);
  EXPECT_EQ(counter.count(changed, h.now).window, 1182);
}

TEST(AIUsageGeminiCounterTest, OnlyGeminiRepliesWithIdTimeAndTokensInTheWindowCount) {
  GeminiHome h;
  AIUsageGeminiCounter counter(h.root);
  const struct {
    std::string line;
    std::int64_t tokens;
  } cases[] = {
      {reply("a", h.t0, R"({"total":120,"input":100})"), 120},
      {reply("b", h.t0, R"({"input":1,"output":2,"thoughts":3,"tool":4,"cached":1000})"), 10},
      {reply("c", h.t0, R"({"total":0,"input":9})"), 9},
      {reply("d", h.t0, R"({"total":5})", "user"), 0},
      {R"({"timestamp":")" + iso(h.t0) + R"(","type":"gemini","tokens":{"total":5}})", 0},  // no id
      {R"({"id":"e","type":"gemini","tokens":{"total":5}})", 0},                            // no time
      {reply("f", h.t0, R"({"total":0})"), 0},
      {reply("g", h.t0, "{}"), 0},
      {reply("h", h.t0 - 9 * 86400, R"({"total":5})"), 0},  // before the window
      {reply("i", h.t0, R"({"total":5,)"), 0},              // a malformed tokens object reads as nothing
      {reply("j", h.t0, R"({"total":5}, bad:1)"), 0},       // a malformed key abandons the line
      {R"({"id":"k","timestamp":")" + iso(h.t0) + R"(","type":"gemini","tokens":{"total":5},"more":[1,2)",
       0},  // an unskippable value too
  };
  std::int64_t expected = 0;
  for (const auto& c : cases) {
    append(h.log, c.line + "\n");
    expected += c.tokens;
    EXPECT_EQ(counter.count(std::set<std::string>{h.log.string()}, h.now).window, expected) << c.line;
  }
}

TEST(AIUsageGeminiCounterTest, WholeFileLogsOtherPathsAndReset) {
  GeminiHome h;
  AIUsageGeminiCounter counter(h.root);
  const fs::path whole = h.chats / "session-2.json";
  append(whole, R"({"sessionId":"s","messages":[)" + reply("w1", h.t0, R"({"total":30})") + "," +
                    reply("w2", h.t0, R"({"total":12})") + "]}");
  append(h.root / "elsewhere" / "log.jsonl", reply("x", h.t0, R"({"total":500})") + "\n");
  append(h.chats / "notes.txt", reply("y", h.t0, R"({"total":700})") + "\n");
  append(h.root / ".hidden" / "chats" / "h.jsonl", reply("z", h.t0, R"({"total":900})") + "\n");
  EXPECT_FALSE(counter.accepts((h.root / "elsewhere" / "log.jsonl").string()));
  EXPECT_FALSE(counter.accepts((h.chats / "notes.txt").string()));
  EXPECT_TRUE(counter.accepts(whole.string()));
  const auto first = counter.count(std::nullopt, h.now);
  EXPECT_EQ(first.window, 42);
  EXPECT_EQ(counter.count(std::set<std::string>{(h.root / "elsewhere" / "log.jsonl").string()}, h.now), first);
  counter.reset();
  EXPECT_EQ(counter.count(std::set<std::string>{}, h.now), first);
  // A missing root counts only what the ledger still holds.
  AIUsageGeminiCounter nothing(h.home.path() / "absent");
  EXPECT_TRUE(nothing.count(std::nullopt, h.now).isEmpty());
}

}  // namespace
}  // namespace quorvale
