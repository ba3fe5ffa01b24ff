#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QuorvaleKit/localdev/ShellCommandRunner.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Outcome = ShellCommandResult::Outcome;

bool haveZsh() { return fs::exists(ShellCommandRunner::defaultShellPath); }

// The runner on a hand-driven loop whose clock is moved along with real time.
struct RunnerRig {
  test::TempDir home;
  test::ManualMainLoop loop{1000.0};
  ShellCommandRunner runner{loop};
  std::map<Uuid, std::vector<ShellCommandResult>> results;
  std::vector<Uuid> order;
  int announcements = 0;
  Subscription sub = runner.observe([this] { ++announcements; });
  ShellCommandRunner::Environment env;

  RunnerRig() {
    runner.onFinish = [this](const Uuid& id, const ShellCommandResult& r) {
      results[id].push_back(r);
      order.push_back(id);
    };
    // A private home, so the user's own startup files play no part.
    env = {{"HOME", home.path().string()}, {"ZDOTDIR", home.path().string()}, {"PATH", "/usr/bin:/bin"}};
  }
  ShellCommand command(const std::string& text, double limit = 30) {
    ShellCommand c;
    c.id = Uuid::random();
    c.command = text;
    c.folder = home.path().string();
    c.timeLimit = limit;
    return c;
  }
  bool pumpUntil(const std::function<bool()>& done, double seconds = 15) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      loop.advance(0.01);
    }
    return true;
  }
  // Starts the command and waits for its one result.
  std::optional<ShellCommandResult> run(const ShellCommand& c) {
    if (!runner.start(c, env)) return std::nullopt;
    if (!pumpUntil([&] { return results.contains(c.id); })) return std::nullopt;
    return results[c.id].front();
  }
};

TEST(ShellCommandRunnerTest, ArgumentListsKeepTheCommandOutOfTheShellText) {
  EXPECT_EQ(ShellCommandRunner::prelude().size(), 149u);
  const auto login = ShellCommandRunner::arguments("echo '$1' ; rm -rf x", true);
  ASSERT_EQ(login.size(), 4u);
  EXPECT_EQ(login[0], "-lc");
  EXPECT_EQ(login[1], ShellCommandRunner::prelude());
  EXPECT_EQ(login[2], "zsh");
  EXPECT_EQ(login[3], "echo '$1' ; rm -rf x");
  EXPECT_EQ(ShellCommandRunner::arguments(" ls ", false), (std::vector<std::string>{"-fc", " ls "}));
}

TEST(ShellCommandRunnerTest, RefusalsAndStartFailures) {
  RunnerRig rig;
  EXPECT_FALSE(rig.runner.start(rig.command(" \n\t "), rig.env));
  EXPECT_TRUE(rig.results.empty());
  EXPECT_EQ(rig.announcements, 0);

  fs::create_directories(rig.home / "d");
  std::ofstream(rig.home / "file") << "x";
  for (const auto& folder : {rig.home / "missing", rig.home / "file"}) {
    auto c = rig.command("true");
    c.folder = folder.string();
    const int before = rig.announcements;
    EXPECT_TRUE(rig.runner.start(c, rig.env));
    ASSERT_EQ(rig.results[c.id].size(), 1u);  // delivered before start returned
    const auto& r = rig.results[c.id][0];
    EXPECT_EQ(r.outcome, Outcome::couldNotStart);
    EXPECT_EQ(r.lastLine, "No folder at " + folder.string());
    EXPECT_EQ(r.exitCode, std::nullopt);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(rig.announcements, before + 1);
    EXPECT_TRUE(rig.runner.running().empty());
  }

  rig.runner.shellPath = (rig.home / "no-shell").string();
  auto c = rig.command("true");
  EXPECT_TRUE(rig.runner.start(c, rig.env));
  ASSERT_EQ(rig.results[c.id].size(), 1u);
  EXPECT_EQ(rig.results[c.id][0].outcome, Outcome::couldNotStart);
  EXPECT_EQ(rig.results[c.id][0].lastLine, "Couldn’t start " + (rig.home / "no-shell").string());
}

TEST(ShellCommandRunnerTest, ExitStatusesOutputAndStreams) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  RunnerRig rig;
  struct Case {
    std::string command;
    Outcome outcome;
    int exitCode;
    std::string output, lastLine;
  };
  const std::vector<Case> cases = {
      {"exit 0", Outcome::succeeded, 0, "", ""},
      {"echo done; exit 3", Outcome::failed, 3, "done\n", "done"},
      {"echo bye; kill -9 $$", Outcome::failed, 137, "bye\n", "bye"},
      {"echo out; sleep 0.1; echo err >&2; sleep 0.1; echo out2", Outcome::succeeded, 0, "out\nerr\nout2\n", "out2"},
      {"printf '50%%\\r100%%\\n'", Outcome::succeeded, 0, "100%\n", "100%"},
      {"pwd", Outcome::succeeded, 0, fs::canonical(rig.home.path()).string() + "\n", ""},
  };
  // All at once: different commands run side by side.
  std::vector<ShellCommand> commands;
  for (const auto& c : cases) {
    commands.push_back(rig.command(c.command));
    ASSERT_TRUE(rig.runner.start(commands.back(), rig.env));
  }
  EXPECT_EQ(rig.runner.running().size(), cases.size());
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.size() == cases.size(); }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& r = rig.results[commands[i].id].at(0);
    SCOPED_TRACE(cases[i].command);
    EXPECT_EQ(r.outcome, cases[i].outcome);
    EXPECT_EQ(r.exitCode, cases[i].exitCode);
    EXPECT_EQ(r.output, cases[i].output);
    if (!cases[i].lastLine.empty()) {
      EXPECT_EQ(r.lastLine, cases[i].lastLine);
    }
    EXPECT_FALSE(r.outputTrimmed);
    EXPECT_EQ(r.started, 1000.0);  // when start() took it, before any time passed
    EXPECT_GE(r.ended, r.started);
  }
  EXPECT_TRUE(rig.runner.running().empty());
}

TEST(ShellCommandRunnerTest, TimeLimitsAndStops) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  RunnerRig rig;
  // A limit below one second counts as one second.
  const auto zero = rig.command("sleep 5", 0);
  const auto negative = rig.command("sleep 5; true", -5);
  // Ignores SIGTERM, so only the SIGKILL two seconds after the stop ends it.
  const auto stubborn = rig.command("trap '' TERM; sleep 8; true", 1.5);
  for (const auto& c : {zero, negative, stubborn}) ASSERT_TRUE(rig.runner.start(c, rig.env));
  EXPECT_FALSE(rig.runner.start(zero, rig.env));  // one run per command at a time
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.loop.now() >= 1000.3; }));
  rig.runner.stop(stubborn.id);
  const TimePoint stoppedAt = rig.loop.now();
  rig.runner.stop(stubborn.id);  // a second stop changes nothing
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.size() == 3; }));
  for (const auto& c : {zero, negative}) {
    const auto& r = rig.results[c.id].at(0);
    EXPECT_EQ(r.outcome, Outcome::timedOut);
    EXPECT_EQ(r.exitCode, 143);
    EXPECT_GE(r.ended - r.started, 1.0);
    EXPECT_LT(r.ended - r.started, 4.0);
  }
  const auto& s = rig.results[stubborn.id].at(0);
  EXPECT_EQ(s.outcome, Outcome::stopped);  // the time limit that passed meanwhile did not change the claim
  EXPECT_EQ(s.exitCode, 137);
  EXPECT_GE(s.ended - stoppedAt, 1.5);
  rig.runner.stop(Uuid::random());  // nothing to stop
}

TEST(ShellCommandRunnerTest, ReportsHalfASecondAfterTheShellEndsWhileAChildHoldsThePipe) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  RunnerRig rig;
  const auto c = rig.command("echo one; (sleep 1.5; echo two) &");
  ASSERT_TRUE(rig.runner.start(c, rig.env));
  // The loop turns (the pipe is read on it) but its clock stands still until the shell's end is taken in.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (rig.runner.liveLine(c.id) != "one" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig.loop.runPending();
  }
  ASSERT_EQ(rig.runner.liveLine(c.id), "one");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const TimePoint ended = rig.loop.now();
  rig.loop.runPending();  // the shell's end arrives on the main loop
  EXPECT_TRUE(rig.runner.isRunning(c.id));
  rig.runner.stop(c.id);  // too late: the shell already ended
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.contains(c.id); }, 5));
  const auto& r = rig.results[c.id].at(0);
  EXPECT_EQ(r.outcome, Outcome::succeeded);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "one\n");
  EXPECT_GE(rig.loop.now() - ended, 0.5);
  EXPECT_LT(rig.loop.now() - ended, 1.5);
  EXPECT_FALSE(rig.runner.isRunning(c.id));
  EXPECT_EQ(rig.runner.liveLine(c.id), std::nullopt);
}

// Gone, or dead and waiting for its new parent to reap it.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 1, 3) == " Z ";
}

pid_t readPid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// The stop and the time limit reach everything the command started, not only the shell: a child that
// takes SIGTERM ends with the shell, and one that ignores it is killed once the grace is over, even though
// the shell that led the group was already reaped by then.
TEST(ShellCommandRunnerTest, StopAndTimeLimitReachEveryMemberOfTheGroup) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  for (const bool byTimeLimit : {false, true}) {
    RunnerRig rig;
    const auto plainFile = rig.home / "plain.pid";
    const auto stubbornFile = rig.home / "stubborn.pid";
    const auto c =
        rig.command("sh -c 'echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 60' " + plainFile.string() +
                        " &\n"
                        "sh -c 'trap \"\" TERM; echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 60' " +
                        stubbornFile.string() + " &\nwait\n",
                    byTimeLimit ? 2 : 60);
    ASSERT_TRUE(rig.runner.start(c, rig.env));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(plainFile) && fs::exists(stubbornFile)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t plain = readPid(plainFile), stubborn = readPid(stubbornFile);
    ASSERT_GT(plain, 0);
    ASSERT_GT(stubborn, 0);
    if (!byTimeLimit) rig.runner.stop(c.id);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.contains(c.id); }, 30)) << byTimeLimit;
    EXPECT_EQ(rig.results[c.id].at(0).outcome, byTimeLimit ? Outcome::timedOut : Outcome::stopped);
    // The kill comes a grace after the stop; real time only, the loop has nothing left to do.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(ended(plain) && ended(stubborn)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended(plain)) << byTimeLimit;
    EXPECT_TRUE(ended(stubborn)) << byTimeLimit;
    for (const pid_t pid : {plain, stubborn})
      if (!ended(pid)) ::kill(pid, SIGKILL);
  }
}

TEST(ShellCommandRunnerTest, LargeOutputIsCutToWholeLines) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  RunnerRig rig;
  const std::string line = "0123456789abcdefghijklmnopqrstuvwxyz";
  const auto lines = rig.command("yes " + line + " | head -c 600000");
  const auto exact = rig.command("head -c 524288 /dev/zero | tr '\\000' y");
  for (const auto& c : {lines, exact}) ASSERT_TRUE(rig.runner.start(c, rig.env));
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.size() == 2; }));
  const auto& r = rig.results[lines.id].at(0);
  EXPECT_EQ(r.outcome, Outcome::succeeded);
  EXPECT_TRUE(r.outputTrimmed);
  EXPECT_LE(r.output.size(), ShellCommandOutput::outputLimit);
  EXPECT_GT(r.output.size(), ShellCommandOutput::outputLimit - 4096);
  EXPECT_EQ(r.output.substr(0, line.size() + 1), line + "\n");
  EXPECT_EQ(r.lastLine, line.substr(0, 600000 % (line.size() + 1)));  // head cut the last line short
  const auto& e = rig.results[exact.id].at(0);
  EXPECT_TRUE(e.outputTrimmed);
  EXPECT_EQ(e.output, std::string(ShellCommandOutput::outputLimit, 'y'));
}

TEST(ShellCommandRunnerTest, OutputBufferCutsPastItsHighMark) {
  ShellOutputBuffer buffer;
  buffer.append(std::string(ShellOutputBuffer::highMark - 1, 'a'));
  buffer.append("b");
  auto [data, trimmed] = buffer.take();
  EXPECT_EQ(data.size(), ShellOutputBuffer::highMark);
  EXPECT_FALSE(trimmed);
  buffer.append("cd");
  std::tie(data, trimmed) = buffer.take();
  EXPECT_TRUE(trimmed);
  EXPECT_EQ(data.size(), ShellOutputBuffer::keptAfterCut);
  EXPECT_EQ(data.substr(data.size() - 3), "bcd");
  EXPECT_EQ(buffer.snapshot(2), "cd");
  buffer.close();
  buffer.append("late");
  EXPECT_EQ(buffer.take().first, "");
}

TEST(ShellCommandRunnerTest, LiveLineWhileRunning) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  RunnerRig rig;
  EXPECT_EQ(rig.runner.liveLine(Uuid::random()), std::nullopt);
  const auto quiet = rig.command("sleep 3");
  const auto chatty = rig.command("echo short; printf 'a%.0s' {1..200}; echo; sleep 3");
  for (const auto& c : {quiet, chatty}) ASSERT_TRUE(rig.runner.start(c, rig.env));
  EXPECT_EQ(rig.runner.liveLine(quiet.id), "");
  const std::string expected = std::string(119, 'a') + "…";
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.runner.liveLine(chatty.id) == expected; }, 5));
  for (const auto& c : {quiet, chatty}) rig.runner.stop(c.id);
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.size() == 2; }));
  EXPECT_EQ(rig.results[chatty.id].at(0).outcome, Outcome::stopped);
  EXPECT_EQ(rig.results[chatty.id].at(0).lastLine, std::string(159, 'a') + "…");
}

TEST(ShellCommandRunnerTest, StartupFilesEnvironmentAndRestartsFromTheCallback) {
  QUORVALE_REQUIRE(haveZsh(), "zsh");
  RunnerRig rig;
  std::ofstream(rig.home / ".zshrc") << "alias hello='echo from-alias'\necho noise-from-rc\n";
  auto r = rig.run(rig.command("hello"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, Outcome::succeeded);
  EXPECT_EQ(r->output, "from-alias\n");  // the startup file's own output is silenced

  rig.runner.readsStartupFiles = false;
  r = rig.run(rig.command("hello"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, Outcome::failed);
  EXPECT_EQ(r->exitCode, 127);

  ::setenv("QUORVALE_RUNNER_OUTSIDE", "present", 1);
  const auto probe = rig.command("echo ${QUORVALE_RUNNER_OUTSIDE:-absent} ${HOME}");
  r = rig.run(probe);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->output, "absent " + rig.home.path().string() + "\n");
  auto inherit = rig.command("echo ${QUORVALE_RUNNER_OUTSIDE:-absent}");
  ASSERT_TRUE(rig.runner.start(inherit));
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results.contains(inherit.id); }));
  EXPECT_EQ(rig.results[inherit.id].at(0).output, "present\n");
  ::unsetenv("QUORVALE_RUNNER_OUTSIDE");

  // The callback may start the same command again.
  const auto again = rig.command("echo round");
  int rounds = 0;
  rig.runner.onFinish = [&](const Uuid& id, const ShellCommandResult& result) {
    rig.results[id].push_back(result);
    if (++rounds == 1) {
      EXPECT_TRUE(rig.runner.start(again, rig.env));
    }
  };
  ASSERT_TRUE(rig.runner.start(again, rig.env));
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.results[again.id].size() == 2; }));
  EXPECT_EQ(rig.results[again.id][1].output, "round\n");
  EXPECT_FALSE(rig.runner.isRunning(again.id));
}

}  // namespace
}  // namespace quorvale
