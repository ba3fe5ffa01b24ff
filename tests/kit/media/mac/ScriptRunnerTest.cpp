#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/media/mac/ScriptRunner.h"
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

}  // namespace
}  // namespace quorvale
