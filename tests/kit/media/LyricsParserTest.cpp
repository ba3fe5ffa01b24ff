#include <gtest/gtest.h>

#include <cmath>

#include "QuorvaleKit/media/Lyrics.h"

namespace quorvale::QuorvaleLyrics {
namespace {

using Lines = std::vector<Line>;

TEST(LyricsParserTest, ParsesTable) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"untimed", "just words\n[ar:Band]\n", {}},
      {"byte order mark", "\xEF\xBB\xBF[00:01.00]One", {{1.0, "One"}}},
      {"spaces before", "   [00:01.00]One", {{1.0, "One"}}},
      {"tab before", "\t[00:01.00]One", {}},
      {"crlf", "[00:01.00]One\r\n[00:02.00]Two\r\n", {{1.0, "One"}, {2.0, "Two"}}},
      {"other breaks",
       "[00:01.00]One\xE2\x80\xA8[00:02.00]Two\xC2\x85[00:03.00]Three\r[00:04.00]Four",
       {{1.0, "One"}, {2.0, "Two"}, {3.0, "Three"}, {4.0, "Four"}}},
      {"two tags", "[00:12.00][00:15.50]Chorus", {{12.0, "Chorus"}, {15.5, "Chorus"}}},
      {"tag alone", "[00:12.00]", {{12.0, ""}}},
      {"space ends tag run", "[00:12.00] [00:15.50]Chorus", {{12.0, "[00:15.50]Chorus"}}},
      {"space inside tag", "[ 00:12.00]Hi", {}},
      {"tag after text", "Hi [00:12.00]", {}},
      {"word timing", "[00:10.00]<00:10.00>Hel<00:10.50>lo", {{10.0, "Hello"}}},
      {"offset before", "[offset:+500]\n[00:12.00]A", {{11.5, "A"}}},
      {"offset after", "[00:12.00]A\n[offset:+500]", {{12.0, "A"}}},
      {"negative offset", "[offset:-250]\n[00:12.00]A", {{12.25, "A"}}},
      {"offset spelled loosely", "[Offset: 300 ]\n[00:12.00]A", {{11.7, "A"}}},
      {"unreadable offset", "[offset:abc]\n[00:12.00]A", {{12.0, "A"}}},
      {"offset never below zero", "[offset:+500]\n[00:00.20]A", {{0.0, "A"}}},
      {"sorted, ties in file order", "[00:05.00]B\n[00:01.00]A\n[00:05.00]C", {{1.0, "A"}, {5.0, "B"}, {5.0, "C"}}},
      {"text trimmed of blanks", "[00:01.00] \t words \xC2\xA0", {{1.0, "words"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = Parser::parse(c.text);
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i].time, c.expected[i].time, 1e-9);
      EXPECT_EQ(lines[i].text, c.expected[i].text);
    }
  }
}

TEST(LyricsParserTest, WordTimingsTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"[00:10.00]<00:10.00>Hel<00:10.50>lo", "Hello"},
      {"[00:10.00]<1:2>a<12:34:56>b<0:0.5>c", "abc"},
      {"[00:10.00]a <00:11.00> b", "a  b"},
      {"[00:10.00]<00:10.00>", ""},
      {"[00:10.00]<00:10.>x", "<00:10.>x"},
      {"[00:10.00]<00:10.5.5>x", "<00:10.5.5>x"},
      {"[00:10.00]<:10>x", "<:10>x"},
      {"[00:10.00]<10:>x", "<10:>x"},
      {"[00:10.00]<10>x", "<10>x"},
      {"[00:10.00]<a:10>x", "<a:10>x"},
      {"[00:10.00]<00:10,5>x", "<00:10,5>x"},
      {"[00:10.00]<00:10.50", "<00:10.50"},
      {"[00:10.00]<<00:10.50>>", "<>"},
      {"[00:10.00]<1<00:01>2>", "<12>"},
      {"[00:10.00]x < y > z", "x < y > z"},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    const auto lines = Parser::parse(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, words);
  }
}

TEST(LyricsParserTest, HugeRunOfDigitsInWordTimingKeepsLine) {
  // A megabyte of digits after '<' once blew the stack while word timings were stripped.
  for (const char* close : {"", ">", ".1>", ":>"}) {
    SCOPED_TRACE(close);
    const std::string digits(1 << 20, '7');
    const std::string text = "[00:01.00]<" + digits + close + "\n[00:02.00]Next";
    const auto lines = Parser::parse(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "<" + digits + close);
    EXPECT_EQ(lines[1].text, "Next");
  }
  const std::string digits(1 << 20, '1');
  const auto lines = Parser::parse("[00:01.00]a<" + digits + ":" + digits + ">b");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "ab");
}

TEST(LyricsParserTest, TagTimes) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1:05", 65},
      {"123:00", 7380},
      {"00:05.5", 5.5},
      {"00:05.500", 5.5},
      {"01:02:50", 62.5},
      {"01:02:5", 62.5},
      {"01:02:05", 62.05},
      {"-1:00", std::nullopt},
      {"1.5:00", std::nullopt},
      {"1e1:00", std::nullopt},
      {":12", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"ar:Band", std::nullopt},
      {"01: 02", std::nullopt},
      {"01:02:x", std::nullopt},
      {"12", std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    const auto time = Parser::tagTime(body);
    ASSERT_EQ(time.has_value(), expected.has_value());
    if (time) {
      EXPECT_NEAR(*time, *expected, 1e-9);
    }
  }
}

TEST(LyricsParserTest, CurrentLine) {
  const Lines lines{{1, "a"}, {2, "b"}, {2, "c"}, {5, "d"}};
  EXPECT_FALSE(currentLineIndex({}, 3));
  EXPECT_FALSE(currentLineIndex(lines, 0.5));
  EXPECT_EQ(currentLineIndex(lines, 1), 0u);
  EXPECT_EQ(currentLineIndex(lines, 2), 2u);
  EXPECT_EQ(currentLineIndex(lines, 4.9), 2u);
  EXPECT_EQ(currentLineIndex(lines, 100), 3u);
  EXPECT_FALSE(currentLineIndex(lines, std::nan("")));
}

TEST(LyricsTrackTest, MadeTrimmedWithoutEmptyParts) {
  const Track track("  Blue Song\n", "   ", 0.0);
  EXPECT_EQ(track.title(), "Blue Song");
  EXPECT_FALSE(track.artist());
  EXPECT_FALSE(track.duration());
  EXPECT_FALSE(Track("x", std::nullopt, std::nan("")).duration());
  EXPECT_FALSE(Track("x", std::nullopt, -3).duration());
  EXPECT_EQ(Track("x", " A ", 3).artist(), "A");
}

TEST(LyricsTrackTest, CacheKeys) {
  EXPECT_EQ(Track("Blue Song", "The Band", 295.5).cacheKey(), "blue song|the band|296");
  EXPECT_EQ(Track("Blue Song", std::nullopt, std::nullopt).cacheKey(), "blue song||");
  EXPECT_EQ(Track("ÉTÉ", "ÀB", 199.6).cacheKey(), "été|àb|200");
  EXPECT_EQ(Track("Song", "A", 200.4).cacheKey(), Track("SONG", "a", 199.6).cacheKey());
}

TEST(LyricsTrackTest, Simplified) {
  const auto a = Track("The Band - Blue Song (Live) [Remaster]", std::nullopt, 200).simplified();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title(), "Blue Song");
  EXPECT_EQ(a->artist(), "The Band");
  EXPECT_EQ(a->duration(), 200);

  const auto b = Track("Blue Song - Single Edit feat. Guest", "First & Second ft. Third", std::nullopt).simplified();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->title(), "Blue Song");
  EXPECT_EQ(b->artist(), "First");

  const auto c = Track("Song", "Alpha x Beta", std::nullopt).simplified();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->artist(), "Alpha");
  EXPECT_EQ(c->title(), "Song");

  EXPECT_FALSE(Track("Blue Song", "The Band", 3).simplified());
  EXPECT_FALSE(Track("(Intro)", "The Band", 3).simplified());
  const auto d = Track("Song FEATURING Guest", std::nullopt, 3).simplified();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title(), "Song");
}

}  // namespace
}  // namespace quorvale::QuorvaleLyrics
