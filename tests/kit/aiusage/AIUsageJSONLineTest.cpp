#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"

namespace quorvale {
namespace {

TEST(AIUsageJSONLineTest, StringsCloseAtAQuoteAfterAnEvenRunOfBackslashes) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> content;
    std::int64_t after;
  } cases[] = {
      {R"("ab\\" tail")", R"(ab\\)", 6},         // two backslashes: the quote closes
      {R"("a\"b" x)", R"(a\"b)", 6},             // one backslash: escaped, search goes on
      {R"("a\\\"b\\\\")", R"(a\\\"b\\\\)", 12},  // three then four
      {R"("")", "", 2},
      {R"("never closed)", std::nullopt, 13},
      {R"("\")", std::nullopt, 3},
  };
  for (const auto& c : cases) {
    AIUsageJSONLine line(c.text);
    const auto range = line.scanString();
    EXPECT_EQ(range.has_value(), c.content.has_value()) << c.text;
    if (range && c.content) {
      EXPECT_EQ(line.text(*range), *c.content);
    }
    EXPECT_EQ(line.position, c.after) << c.text;
  }
}

TEST(AIUsageJSONLineTest, SkipValueStopsWhereTheValueEnds) {
  const struct {
    std::string_view text;
    bool ok;
    std::int64_t after;
  } cases[] = {
      {"  123, 4", true, 5},        // stops at the comma without consuming it
      {R"({"a":"}"} ,)", true, 9},  // a brace inside a string does not count
      {R"([1,[2,{"x":"]"}]] x)", true, 17},
      {"[1,2", false, 4},            // the text ends before the array closes
      {R"({"a":"open)", false, 10},  // an unclosed string inside
      {"true}", true, 4},
      {"", false, 0},
      {",", true, 0},  // an empty scalar still succeeds
      {R"("str" ,)", true, 5},
  };
  for (const auto& c : cases) {
    AIUsageJSONLine line(c.text);
    EXPECT_EQ(line.skipValue(), c.ok) << c.text;
    EXPECT_EQ(line.position, c.after) << c.text;
  }
}

TEST(AIUsageJSONLineTest, BeginObjectAndNextMemberWalkAnObject) {
  AIUsageJSONLine empty(" { \t} rest");
  EXPECT_FALSE(empty.beginObject());
  EXPECT_EQ(empty.position, 5);

  AIUsageJSONLine array(R"([1,{"a":2}], 3)");
  EXPECT_FALSE(array.beginObject());
  EXPECT_EQ(array.position, 11);  // the array was skipped whole

  AIUsageJSONLine open("{");
  EXPECT_TRUE(open.beginObject());
  EXPECT_EQ(open.position, 1);

  AIUsageJSONLine closing(" }x");
  EXPECT_FALSE(closing.nextMember());
  EXPECT_EQ(closing.position, 2);

  AIUsageJSONLine object(R"({ "n" : 42 , "s":"t\"x", "o":{"k":[1]}, "z" :"last"})");
  ASSERT_TRUE(object.beginObject());
  std::vector<std::string> keys;
  std::optional<std::string> s, z;
  std::int64_t n = -1;
  do {
    const auto key = object.readKey();
    ASSERT_TRUE(key);
    keys.emplace_back(object.text(*key));
    if (object.equals(*key, "n")) {
      n = object.readCount();
    } else if (object.equals(*key, "s") || object.equals(*key, "z")) {
      const auto value = object.readString();
      ASSERT_TRUE(value);
      (object.equals(*key, "s") ? s : z) = std::string(object.text(*value));
    } else {
      ASSERT_TRUE(object.skipValue());
    }
  } while (object.nextMember());
  EXPECT_EQ(keys, (std::vector<std::string>{"n", "s", "o", "z"}));
  EXPECT_EQ(n, 42);
  EXPECT_EQ(s, R"(t\"x)");  // escapes are left undecoded
  EXPECT_EQ(z, "last");
  EXPECT_TRUE(object.atEnd());
}

TEST(AIUsageJSONLineTest, ReadKeyAndReadStringGiveNothingOnOtherShapes) {
  AIUsageJSONLine noColon(R"("k" 1)");
  EXPECT_EQ(noColon.readKey(), std::nullopt);
  AIUsageJSONLine bare("k:1");
  EXPECT_EQ(bare.readKey(), std::nullopt);
  EXPECT_EQ(bare.position, 0);
  AIUsageJSONLine number(R"( {"a":1}, "b")");
  EXPECT_EQ(number.readString(), std::nullopt);
  EXPECT_EQ(number.position, 8);  // the non-string value was skipped
  AIUsageJSONLine counted("12.9e3,");
  EXPECT_EQ(counted.readCount(), 12);
  EXPECT_EQ(counted.position, 6);
  AIUsageJSONLine text(R"("77")");
  EXPECT_EQ(text.readCount(), 0);
  AIUsageJSONLine key(R"("input_tokens")");
  const auto range = key.scanString();
  EXPECT_TRUE(key.equals(*range, "input_tokens"));
  EXPECT_FALSE(key.equals(*range, "input_token"));
}

TEST(AIUsageJSONLineTest, TimestampsFastPathAndFallback) {
  const struct {
    std::string_view text;
    std::optional<double> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0.0},
      {"1970-01-01T00:00:00.5Z", 0.5},
      {"1970-01-01T00:00:00.Z", 0.0},
      {"2000-02-29T00:00:00Z", 951782400.0},
      {"2024-01-01T00:00:60Z", 1704067260.0},
      {"2025-06-01T12:34:56.789Z", 1748781296.789},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00+00:00", 1704067200.0},  // not the fast layout: the general parser reads it
      {"2024-01-01T02:30:00.25+02:30", 1704067200.25},
      {"2024-01-01T00:00:00-01:00", 1704070800.0},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto seconds = AIUsageJSONLine::parseTimestamp(c.text);
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
    if (seconds) {
      EXPECT_NEAR(*seconds, *c.seconds, 1e-6) << c.text;
    }
  }
  EXPECT_EQ(AIUsageJSONLine::parseISODate("2023-02-29T00:00:00Z"), std::nullopt);
}

TEST(AIUsageJSONLineTest, LenientNumbersAndDatesOfDecodedValues) {
  // The application may run in a locale with a decimal comma; numeric texts are still read the C way.
  const char* previous = setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const nlohmann::json values = {{"n", 12.5},       {"t", "12.5"}, {"sp", " 12.5"},
                                 {"tail", "12.5x"}, {"b", true},   {"iso", "1970-01-02T00:00:00Z"},
                                 {"z", nullptr},    {"e", ""}};
  EXPECT_EQ(AIUsageJSONValue::number(&values["n"]), 12.5);
  EXPECT_EQ(AIUsageJSONValue::number(&values["t"]), 12.5);
  EXPECT_EQ(AIUsageJSONValue::number(&values["sp"]), std::nullopt);
  EXPECT_EQ(AIUsageJSONValue::number(&values["tail"]), std::nullopt);
  EXPECT_EQ(AIUsageJSONValue::number(&values["b"]), std::nullopt);
  EXPECT_EQ(AIUsageJSONValue::number(&values["e"]), std::nullopt);
  EXPECT_EQ(AIUsageJSONValue::number(nullptr), std::nullopt);
  EXPECT_EQ(AIUsageJSONValue::date(&values["t"]), 12.5);
  EXPECT_EQ(AIUsageJSONValue::date(&values["iso"]), 86400.0);
  EXPECT_EQ(AIUsageJSONValue::date(&values["z"]), std::nullopt);
  EXPECT_EQ(AIUsageJSONValue::date(&values["tail"]), std::nullopt);
  if (previous) setlocale(LC_NUMERIC, "C");
}

TEST(AIUsagePaceTest, SleepsOnlyWhenAheadOfItsShareAndAtMostHalfASecond) {
  const AIUsagePace pace{0.15, 100.0, 10.0};
  EXPECT_EQ(pace.pause(100.0, 10.039), std::nullopt);  // under 40 ms of processor time is free
  EXPECT_EQ(pace.pause(100.0, 10.3), 0.5);             // 2 s ahead: capped
  const auto small = pace.pause(101.0, 10.2);          // 0.16 / 0.15 - 1 = 0.0667 s ahead
  ASSERT_TRUE(small);
  EXPECT_NEAR(*small, 0.16 / 0.15 - 1.0, 1e-9);
  EXPECT_EQ(pace.pause(101.0, 10.1885), std::nullopt);  // 0.0098 s ahead is not worth a sleep
  EXPECT_EQ(pace.pause(120.0, 11.0), std::nullopt);     // idle time earned credit
}

TEST(AIUsageRepliesTest, EachReplyCountsOnceAndOldRepliesAreDropped) {
  AIUsageReplies ledger;
  ledger.record("msg_1", 100, 10);
  ledger.record("msg_1", 100, 25);  // rewritten: the later count wins
  ledger.record("msg_2", 100, 5);
  ledger.record("msg_3", 99, 7);
  ledger.record("msg_4", 101, 1);
  EXPECT_EQ(ledger.minutes(100), (std::map<std::int64_t, std::int64_t>{{100, 30}, {101, 1}}));
  EXPECT_EQ(ledger.replies.size(), 3u);  // msg_3 is gone for good
  EXPECT_EQ(ledger.minutes(0), (std::map<std::int64_t, std::int64_t>{{100, 30}, {101, 1}}));
}

}  // namespace
}  // namespace quorvale
