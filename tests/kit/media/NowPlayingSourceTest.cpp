#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorvaleKit/media/NowPlayingSource.h"

namespace quorvale {
namespace {

NowPlayingSource source(std::set<std::int64_t> commands, std::optional<double> duration = 200, double skip = 15) {
  NowPlayingSource s;
  s.title = "Song";
  s.commands = std::move(commands);
  s.duration = duration;
  s.skipInterval = skip;
  return s;
}

TEST(NowPlayingSourceTest, IdentityFollowsOrigin) {
  NowPlayingSource s;
  s.title = "Song";
  EXPECT_EQ(s.id(), "Song");
  s.appName = "Player";
  EXPECT_EQ(s.id(), "Player");
  s.appID = "org.example.player";
  EXPECT_EQ(s.id(), "org.example.player");
  s.origin = NowPlayingSource::Player{"vlc.instance7"};
  EXPECT_EQ(s.id(), "vlc.instance7");
  EXPECT_NE(NowPlayingSource::Origin{NowPlayingSource::Player{"a"}},
            NowPlayingSource::Origin{NowPlayingSource::System{}});
}

TEST(NowPlayingSourceTest, ButtonsFollowCommands) {
  struct Case {
    std::set<std::int64_t> commands;
    std::optional<double> duration;
    double skip;
    const char* backward;
    const char* forward;
    bool canBack;
    bool canForward;
  };
  const Case cases[] = {
      {{4, 5, 24}, 200, 15, "backward.fill", "forward.fill", true, true},
      {{17, 18}, 200, 15, "gobackward.15", "goforward.15", true, true},
      {{24}, 200, 10, "gobackward.10", "goforward.10", true, true},
      {{24}, std::nullopt, 10, "backward.fill", "forward.fill", false, false},
      {{24}, 0.0, 10, "backward.fill", "forward.fill", false, false},
      {{}, 200, 15, "backward.fill", "forward.fill", true, true},
      {{4}, 200, 15, "backward.fill", "forward.fill", false, true},
      {{0, 1, 2}, 200, 15, "backward.fill", "forward.fill", false, false},
  };
  for (const auto& c : cases) {
    const auto s = source(c.commands, c.duration, c.skip);
    SCOPED_TRACE(testing::PrintToString(c.commands));
    EXPECT_EQ(s.backwardSymbol(), c.backward);
    EXPECT_EQ(s.forwardSymbol(), c.forward);
    EXPECT_EQ(s.canGoBackward(), c.canBack);
    EXPECT_EQ(s.canGoForward(), c.canForward);
  }
}

TEST(NowPlayingSourceTest, SkipSymbolRoundsToKnownSteps) {
  EXPECT_EQ(NowPlayingSkipSymbolName("gobackward", 14.6), "gobackward.15");
  EXPECT_EQ(NowPlayingSkipSymbolName("gobackward", 12), "gobackward");
  EXPECT_EQ(NowPlayingSkipSymbolName("goforward", 7.5), "goforward");
  EXPECT_EQ(NowPlayingSkipSymbolName("goforward", 4.5), "goforward.5");
  EXPECT_EQ(NowPlayingSkipSymbolName("goforward", 90.4), "goforward.90");
  EXPECT_EQ(NowPlayingSkipSymbolName("goforward", std::numeric_limits<double>::infinity()), "goforward");
  EXPECT_EQ(NowPlayingSkipSymbolName("goforward", std::nan("")), "goforward");
}

TEST(NowPlayingSourceTest, PositionExtrapolatesAndClamps) {
  const TimePoint now = 5000;
  struct Case {
    bool playing;
    std::optional<double> elapsed;
    std::optional<TimePoint> stamp;
    double rate;
    std::optional<double> duration;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {true, 10, now - 30, 1, 200, 40},
      {true, 10, now - 30, 2, 200, 70},
      {true, 10, now - 30, -1, 200, 10},
      {true, 10, std::nullopt, 1, 200, 10},
      {true, 190, now - 30, 1, 200, 200},
      {false, -5, now - 30, 1, 200, 0},
      {false, 10, now - 30, 1, 0.0, std::nullopt},
      {false, std::nullopt, now, 1, 200, std::nullopt},
      {true, 10, now + 5, 1, 200, 5},
      {false, 10, now - 30, 1, std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    NowPlayingSource s;
    s.isPlaying = c.playing;
    s.elapsed = c.elapsed;
    s.stamp = c.stamp;
    s.rate = c.rate;
    s.duration = c.duration;
    EXPECT_EQ(s.position(now), c.expected);
  }
}

TEST(NowPlayingSourceTest, LooksSameWithinTwoSeconds) {
  const TimePoint now = 100;
  NowPlayingSource a = source({4, 5});
  a.isPlaying = true;
  a.elapsed = 10;
  a.stamp = now;
  NowPlayingSource b = a;
  b.elapsed = 11.9;
  b.appName = "Other name";
  EXPECT_TRUE(a.looksSame(b, now));
  EXPECT_FALSE(a == b);
  b.elapsed = 12.0;
  EXPECT_FALSE(a.looksSame(b, now));
  // A fresh sample 1.5 s later of a track that played on agrees.
  b.elapsed = 11.5;
  b.stamp = now + 1.5;
  EXPECT_TRUE(a.looksSame(b, now + 1.5));
  b = a;
  b.duration.reset();
  EXPECT_FALSE(a.looksSame(b, now));
  b = a;
  b.rate = std::nan("");
  a.rate = std::nan("");
  EXPECT_FALSE(a.looksSame(b, now));
  a.rate = b.rate = 1;
  b.artworkKey = "x";
  EXPECT_FALSE(a.looksSame(b, now));
}

TEST(NowPlayingSourceTest, SubtitleLeavesOutOnlyAbsentParts) {
  NowPlayingSource s;
  EXPECT_EQ(s.subtitle(), "");
  s.appName = "M";
  EXPECT_EQ(s.subtitle(), "M");
  s.artist = "A";
  EXPECT_EQ(s.subtitle(), "A \u00B7 M");
  s.artist = "";
  EXPECT_EQ(s.subtitle(), " \u00B7 M");
}

}  // namespace
}  // namespace quorvale
