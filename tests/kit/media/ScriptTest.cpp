#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/media/Script.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// A stand-in script runner: prints its arguments one per line (or what the test asks) and exits
// as told.
std::string fakeRunner(const test::TempDir& dir, const std::string& body) {
  const auto path = dir / "runner";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(ScriptTest, RunPassesTheTextAsOneArgumentAndTrims) {
  test::TempDir dir;
  const auto echo = fakeRunner(dir, "for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf ' \\n\\n'");
  EXPECT_EQ(Script::run("return 1\nsecond line", false, echo), "[-e][return 1\nsecond line]");
  EXPECT_EQ(Script::run("x", true, echo), "[-l][JavaScript][-e][x]");
  EXPECT_EQ(Script::run("", false, fakeRunner(dir, "exit 0")), "");
  EXPECT_EQ(Script::run("", false, fakeRunner(dir, "printf ' abc \\n\\n'")), "abc");
  EXPECT_FALSE(Script::run("", false, fakeRunner(dir, "echo text; exit 1")));
  EXPECT_FALSE(Script::run("", false, fakeRunner(dir, "printf 'bad \\377'")));
  const auto big = Script::run("", false, fakeRunner(dir, "head -c 600000 /dev/zero | tr '\\0' 'a'"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 600000u);
  // The desktop's own runner is not there: nothing runs.
  EXPECT_FALSE(Script::run("return 1", false, (dir / "missing").string()));
}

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
