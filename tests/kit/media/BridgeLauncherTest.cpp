// The stream process as the launcher runs it: a stand-in helper script whose output, input and end
// the test chooses.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

#include "QuorvaleKit/media/linux/BridgeLauncher.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

class BridgeLauncherTest : public testing::Test {
 protected:
  fs::path helper(const std::string& body) {
    const auto path = dir / "helper";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::shared_ptr<NowPlayingStream> launch(const fs::path& program, std::size_t cap = LineReader::kDefaultCap) {
    launcher = std::make_unique<BridgeLauncher>(loop, program, cap);
    return launcher->launch({[this](std::vector<std::string> lines) { batches.push_back(std::move(lines)); },
                             [this](int status, bool exited) { end = std::make_pair(status, exited); }});
  }
  bool settle(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      loop.runPending();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::vector<std::string> allLines() const {
    std::vector<std::string> lines;
    for (const auto& batch : batches) lines.insert(lines.end(), batch.begin(), batch.end());
    return lines;
  }

  test::TempDir dir;
  test::ManualMainLoop loop;
  std::unique_ptr<BridgeLauncher> launcher;
  std::vector<std::vector<std::string>> batches;
  std::optional<std::pair<int, bool>> end;
};

TEST_F(BridgeLauncherTest, LinesArriveWholeInOrderAndAnUnfinishedOneNever) {
  auto stream = launch(helper("printf '{\"a\":'; sleep 0.2; printf '1}\\n{\"b\":2}\\n'; printf 'unfinished'; exit 0"));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_EQ(allLines(), (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
  EXPECT_EQ(*end, std::make_pair(0, true));
  for (const auto& batch : batches) EXPECT_FALSE(batch.empty());
}

TEST_F(BridgeLauncherTest, ExitStatusAndSignalsAreTold) {
  auto stream = launch(helper("exit 9"));
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_EQ(*end, std::make_pair(9, true));
  end.reset();
  stream = launch(helper("kill -KILL $$"));
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_FALSE(end->second);
}

TEST_F(BridgeLauncherTest, CommandsReachTheInputAndAWriteAfterTheEndFails) {
  // Echoes each command line back, then ends when its input ends.
  auto stream = launch(helper("while read -r line; do echo \"got $line\"; done; exit 0"));
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->write("cmd vlc 2\n"));
  ASSERT_TRUE(settle([&] { return !allLines().empty(); }));
  EXPECT_EQ(allLines(), std::vector<std::string>{"got cmd vlc 2"});
  stream->closeInput();
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_EQ(*end, std::make_pair(0, true));
  EXPECT_FALSE(stream->write("cmd 0\n"));

  // A helper that is gone: the write fails instead of ending this program with SIGPIPE.
  end.reset();
  auto gone = launch(helper("exec 0<&-; exit 0"));
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_FALSE(gone->write(std::string(200000, 'x')));
}

TEST_F(BridgeLauncherTest, TerminateEndsTheHelperAndALineWithoutEndIsBounded) {
  auto stream = launch(helper("head -c 3000000 /dev/zero | tr '\\0' 'x'; echo; echo after; sleep 30"), 1 << 20);
  ASSERT_TRUE(settle([&] { return !allLines().empty(); }));
  EXPECT_EQ(allLines(), std::vector<std::string>{"after"});
  stream->terminate();
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_FALSE(end->second);
}

// Letting a stream go never waits for its helper on the main thread: one that ignores the request
// to end still runs when the stream is gone, and the loop kills it once its grace is over.
TEST_F(BridgeLauncherTest, AHelperThatIgnoresTheRequestToEndIsKilledLaterOnTheLoop) {
  auto stream = launch(helper("trap '' TERM; echo $$; while true; do sleep 0.1; done"));
  ASSERT_TRUE(settle([&] { return !allLines().empty(); }));
  const pid_t pid = std::stoi(allLines().front());
  stream.reset();
  EXPECT_EQ(::kill(pid, 0), 0) << "the helper was waited for and killed while the stream went";
  loop.advance(BridgeLauncher::terminateGrace - 0.5);
  EXPECT_EQ(::kill(pid, 0), 0);
  // Killed and reaped when the grace is over; the stream that is gone hears nothing of it.
  loop.advance(1);
  EXPECT_EQ(loop.pendingTimers(), 0u);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  loop.runPending();
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(allLines().size(), 1u);
}

// A helper that ends when asked is reaped at once, and the loop holds nothing for it.
TEST_F(BridgeLauncherTest, AHelperThatEndsWhenAskedLeavesNothingBehind) {
  auto stream = launch(helper("echo ready; while true; do sleep 0.1; done"));
  ASSERT_TRUE(settle([&] { return !allLines().empty(); }));
  stream->terminate();
  ASSERT_TRUE(settle([&] { return end.has_value(); }));
  EXPECT_EQ(end->first, SIGTERM);
  stream.reset();
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(BridgeLauncherTest, FindsTheHelperOfTheProgramsPrefix) {
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "libexec/quorvale-unlock");
  const auto program = dir / "bin" / "quorvale-unlock";
  const auto installed = dir / "libexec/quorvale-unlock/quorvale-media-bridge";
  std::ofstream(installed) << "#!/bin/sh\n";
  fs::permissions(installed, fs::perms::owner_all);
  EXPECT_EQ(BridgeLauncher::installedBridge(program), installed);
  const auto beside = dir / "bin" / "quorvale-media-bridge";
  std::ofstream(beside) << "#!/bin/sh\n";
  fs::permissions(beside, fs::perms::owner_read);  // not executable: not taken
  EXPECT_EQ(BridgeLauncher::installedBridge(program), installed);
  fs::permissions(beside, fs::perms::owner_all);
  EXPECT_EQ(BridgeLauncher::installedBridge(program), beside);
}

TEST_F(BridgeLauncherTest, NothingLaunchesWithoutTheHelper) {
  EXPECT_FALSE(launch(dir / "missing"));
  BridgeLauncher none(loop, std::nullopt);
  EXPECT_FALSE(none.hasBridge());
  EXPECT_FALSE(none.launch({}));
}

}  // namespace
}  // namespace quorvale
