#include <gtest/gtest.h>

#include "QuorvaleKit/media/Script.h"

namespace quorvale {
namespace {

TEST(ScriptTest, LiteralsEscapeBackslashesFirst) {
  EXPECT_EQ(Script::appleScriptLiteral("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Script::appleScriptLiteral(""), "\"\"");
}

TEST(ScriptTest, WrappedBodiesAndPlayerScripts) {
  EXPECT_EQ(Automation::automationScript("com.apple.Music", 2, "return 1"),
            "if application id \"com.apple.Music\" is running then\n"
            "    with timeout of 2 seconds\n"
            "        tell application id \"com.apple.Music\"\n"
            "            return 1\n"
            "        end tell\n"
            "    end timeout\n"
            "end if");
  const auto music = PlayerScripts::playerScript("com.apple.Music");
  EXPECT_EQ(music.size(), 406u);
  EXPECT_NE(music.find("& ((duration of current track) as text)\nend if\n        end tell"), std::string::npos);
  const auto spotify = PlayerScripts::playerScript("com.spotify.client");
  EXPECT_EQ(spotify.size(), 421u);
  EXPECT_NE(spotify.find("(((duration of current track) / 1000) as text)"), std::string::npos);
  EXPECT_FALSE(Automation::automationPermission("com.apple.Music"));
}

TEST(ScriptTest, PlayerReplies) {
  const TimePoint now = 1000;
  const auto song = PlayerScripts::readReply("com.apple.Music", "Song||Band||playing||12,5||215,0", "Music.app", now);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->title, "Song");
  EXPECT_EQ(song->artist, "Band");
  EXPECT_TRUE(song->isPlaying);
  EXPECT_EQ(song->elapsed, 12.5);
  EXPECT_EQ(song->duration, 215);
  EXPECT_EQ(song->appName, "Music");
  EXPECT_EQ(song->stamp, now);
  EXPECT_EQ(song->commands, (std::set<std::int64_t>{2, 4, 5, 24}));
  EXPECT_EQ(song->id(), "com.apple.Music");

  const auto paused = PlayerScripts::readReply("x", "Song||||paused||missing value|| 3", std::nullopt, now);
  ASSERT_TRUE(paused);
  EXPECT_FALSE(paused->artist);
  EXPECT_FALSE(paused->isPlaying);
  EXPECT_FALSE(paused->elapsed);
  EXPECT_FALSE(paused->duration);
  EXPECT_FALSE(paused->appName);

  EXPECT_FALSE(PlayerScripts::readReply("x", "So||ng||Band||playing||1||2", std::nullopt, now));
  EXPECT_FALSE(PlayerScripts::readReply("x", "||Band||playing||1||2", std::nullopt, now));
  EXPECT_FALSE(PlayerScripts::readReply("x", "", std::nullopt, now));
  EXPECT_FALSE(PlayerScripts::readReply("x", std::nullopt, std::nullopt, now));
}

}  // namespace
}  // namespace quorvale
