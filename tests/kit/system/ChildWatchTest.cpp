#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include "QuorvaleKit/system/ChildWatch.h"
#include "QuorvaleKit/system/DevTool.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

pid_t startShell(const std::string& script) {
  const auto pid = DevTool::start("/bin/sh", {"-c", script}, std::nullopt, DevTool::Streams{});
  return pid.value_or(-1);
}

// Gone from the process table: reaped, not a zombie of ours.
bool reapedAlready(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

TEST(ChildWatch, TellsTheEndOnceReapedAndSignalsOnlyBefore) {
  const struct {
    std::string script;
    bool exited;
    int code;
  } cases[] = {
      {"exit 0", true, 0},
      {"exit 3", true, 3},
      {"kill -KILL $$", false, SIGKILL},
      {"sleep 0.2; exit 7", true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ManualMainLoop loop;
    const pid_t pid = startShell(c.script);
    ASSERT_GT(pid, 0);
    std::vector<int> told;
    ChildWatch watch(loop, pid, [&](int status) { told.push_back(status); });
    EXPECT_EQ(watch.pid(), pid);
    ASSERT_TRUE(test::runPostedUntil(loop, [&] { return !told.empty(); }));
    test::runPostedBriefly(loop);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(WIFEXITED(told[0]), c.exited);
    EXPECT_EQ(c.exited ? WEXITSTATUS(told[0]) : WTERMSIG(told[0]), c.code);
    EXPECT_TRUE(watch.reaped());
    EXPECT_TRUE(reapedAlready(pid));
    // Its id may already name another process: nothing more is sent.
    EXPECT_FALSE(watch.signalGroup(SIGTERM));
  }
}

TEST(ChildWatch, ASignalReachesTheWholeGroupWhileTheChildRuns) {
  test::ManualMainLoop loop;
  // The shell waits on a child of its own, in its group.
  const pid_t pid = startShell("sleep 600; exit 0");
  ASSERT_GT(pid, 0);
  std::optional<int> told;
  ChildWatch watch(loop, pid, [&](int status) { told = status; });
  test::runPostedBriefly(loop);
  EXPECT_FALSE(told);
  EXPECT_FALSE(watch.reaped());
  EXPECT_TRUE(watch.signalGroup(SIGTERM));
  ASSERT_TRUE(test::runPostedUntil(loop, [&] { return told.has_value(); }));
  EXPECT_TRUE(WIFSIGNALED(*told));
  EXPECT_EQ(WTERMSIG(*told), SIGTERM);
}

// A watch let go while its child runs leaves no child behind: killed with its group and reaped at once, and
// nothing told. One let go in its own report is fine too.
TEST(ChildWatch, GoingKillsAndReapsARunningChild) {
  test::ManualMainLoop loop;
  const pid_t pid = startShell("trap '' TERM; sleep 600");
  ASSERT_GT(pid, 0);
  bool told = false;
  auto watch = std::make_unique<ChildWatch>(loop, pid, [&](int) { told = true; });
  test::runPostedBriefly(loop);
  watch.reset();
  EXPECT_TRUE(reapedAlready(pid));
  loop.runPending();
  EXPECT_FALSE(told);

  const pid_t quick = startShell("exit 0");
  ASSERT_GT(quick, 0);
  std::unique_ptr<ChildWatch> selfEnding;
  selfEnding = std::make_unique<ChildWatch>(loop, quick, [&](int) { selfEnding.reset(); });
  ASSERT_TRUE(test::runPostedUntil(loop, [&] { return !selfEnding; }));
  EXPECT_TRUE(reapedAlready(quick));
}

}  // namespace
}  // namespace quorvale
