// The helpers' child processes keep what they write out of the test's output and end with the test
// however it ends: a daemon that outlived a crashed test held the test's output open, and CTest waited
// for it without end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  unsigned long long start = 0;
  std::string name;
};

std::optional<Process> readProcess(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  Process p;
  p.pid = pid;
  p.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  rest >> p.state >> p.parent;
  std::string skipped;
  for (int field = 5; field <= 21; ++field) rest >> skipped;
  rest >> p.start;
  if (!rest) return std::nullopt;
  return p;
}

// Still the same process (its number not handed on) and not merely waiting to be reaped.
bool alive(const Process& p) {
  const auto now = readProcess(p.pid);
  return now && now->start == p.start && now->state != 'Z' && now->state != 'X';
}

std::vector<Process> descendants(pid_t root) {
  std::map<pid_t, std::vector<Process>> byParent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (const auto p = readProcess(std::stoi(name))) byParent[p->parent].push_back(*p);
  }
  std::vector<Process> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const auto& child : byParent[parent]) {
      found.push_back(child);
      parents.push_back(child.pid);
    }
  }
  return found;
}

// Orphans come to this process, so it can tell their end and reap them.
void becomeReaper() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

// Those of `processes` still alive once they had `seconds` to end; reaps those that came to this process.
std::vector<Process> stillAlive(const std::vector<Process>& processes, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    std::vector<Process> left;
    for (const auto& p : processes) {
      ::waitpid(p.pid, nullptr, WNOHANG);
      if (alive(p)) left.push_back(p);
    }
    if (left.empty() || Clock::now() >= until) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void killAndReap(const std::vector<Process>& processes) {
  for (const auto& p : processes)
    if (alive(p)) ::kill(p.pid, SIGKILL);
  stillAlive(processes, 10);
}

// Whether the descriptor reads end of file within `seconds`; what comes before it is read and dropped.
bool readsToEnd(int fd, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) return true;
      if (got < 0 && errno != EINTR) return false;
    } else if (Clock::now() >= until) {
      return false;
    }
  }
}

std::string named(const std::vector<Process>& processes) {
  std::string text;
  for (const auto& p : processes) text += p.name + " (" + std::to_string(p.pid) + ") ";
  return text;
}

struct Ending {
  std::string service;
  std::string how;
  std::vector<std::string> programs;  // what the service needs
  std::string daemon;                 // the name the kernel shows for the service's process
};

TEST(ChildProcess, ServicesEndWithTheTestHoweverItEnds) {
  becomeReaper();
  const std::vector<Ending> endings{
      {"bus", "exit", {"dbus-daemon"}, "dbus-daemon"},
      {"bus", "abort", {"dbus-daemon"}, "dbus-daemon"},
      {"bus", "kill", {"dbus-daemon"}, "dbus-daemon"},
      {"keyring", "abort", {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}, "gnome-keyring-d"},
      {"keyring", "kill", {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}, "gnome-keyring-d"},
      {"x", "kill", {"Xvfb"}, "Xvfb"},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.service + " then " + ending.how);
    for (const auto& program : ending.programs) QUORVALE_REQUIRE(test::findProgram(program), program);
    test::TempDir dir;
    const fs::path ready = dir / "ready";
    int output[2];
    int input[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    std::vector<std::string> argv{ENDING_TEST_PROGRAM, ending.service, ending.how, ready.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t program = -1;
    const int spawned = ::posix_spawn(&program, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ASSERT_EQ(spawned, 0);

    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!fs::exists(ready) && Clock::now() < until && ::waitpid(program, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string word;
    std::ifstream(ready) >> word;
    const auto family = descendants(program);
    if (word != "ready") {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
      killAndReap(family);
      ::close(input[1]);
      ::close(output[0]);
      FAIL() << "the service did not start: " << (word.empty() ? "no word" : word);
    }
    bool hasDaemon = false;
    for (const auto& p : family) hasDaemon = hasDaemon || p.name == ending.daemon;
    EXPECT_TRUE(hasDaemon) << "started: " << named(family);

    if (ending.how == "kill") ::kill(program, SIGKILL);
    ::close(input[1]);  // the others end at end of their input
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    if (ending.how == "exit") {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (ending.how == "kill" ? SIGKILL : SIGABRT)) << status;
    }

    const auto left = stillAlive(family, 30);
    EXPECT_TRUE(left.empty()) << "still running after the test ended: " << named(left);
    // While some of it still runs the output cannot end: no need to wait for it then.
    EXPECT_TRUE(readsToEnd(output[0], left.empty() ? 30 : 0)) << "the test's output stayed open";
    killAndReap(left);
    ::close(output[0]);
  }
}

TEST(ChildProcess, WhatItLeavesInItsGroupEndsWithIt) {
  becomeReaper();
  test::TempDir dir;
  std::optional<Process> background;
  {
    test::ChildProcess child({"/bin/sh", "-c", "sleep 300 & echo $! > \"$0\"", (dir / "pid").string()});
    ASSERT_EQ(child.wait(60), 0);
    pid_t pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0);
    background = readProcess(pid);
    ASSERT_TRUE(background && alive(*background));
  }
  const auto left = stillAlive({*background}, 30);
  EXPECT_TRUE(left.empty()) << "the child's background process outlived it";
  killAndReap(left);
}

// A copy of the test shares the test's memory until it ends, and every page the test then writes is copied
// first: nothing a helper starts and leaves running is a copy of the test.
TEST(ChildProcess, NothingItLeavesRunningIsACopyOfTheTest) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  test::ChildProcess child({"/bin/sleep", "300"});
  std::vector<std::string> copies;
  std::size_t children = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto process = readProcess(static_cast<pid_t>(std::stol(name)));
    if (!process || process->parent != ::getpid()) continue;
    ++children;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) == self) copies.push_back(name + " " + process->name);
  }
  EXPECT_GE(children, 2U) << "the child and its watcher";
  EXPECT_TRUE(copies.empty()) << ::testing::PrintToString(copies);
}

TEST(ChildProcess, WhatItWritesIsKeptApartUpToTheLast64KiB) {
  struct Case {
    std::string script;
    std::size_t size;
    std::string ending;
  };
  const std::vector<Case> cases{
      // `cat` reads the child's input, which ends at once.
      {"echo to-out; echo to-err >&2; cat; echo after", 20, "to-out\nto-err\nafter\n"},
      {"head -c 100000 /dev/zero | tr '\\0' x; echo end", 65536, "xxend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ChildProcess child({"/bin/sh", "-c", c.script});
    ASSERT_EQ(child.wait(60), 0);
    const std::string said = child.output();
    EXPECT_EQ(said.size(), c.size);
    EXPECT_TRUE(said.ends_with(c.ending)) << said.substr(said.size() > 40 ? said.size() - 40 : 0);
  }
}

// A child that fails among thousands of lines of chatter: its failure and what the test said of it are
// shown with the output's end, not cut off with the chatter before it.
TEST(ChildProcess, AFailureBuriedInChatterIsShown) {
  std::string chatter;
  for (int k = 0; k < 400; ++k) chatter += "This plugin does not support setting window opacity\n";
  const std::string failure =
      "../tests/app/SomeTest.cpp:171: Failure\nExpected equality of these values:\n  seen\n    Which is: 1\n  0\n";
  const std::string said = chatter + failure + chatter + "[  FAILED  ] Some.Test\n";
  const std::string shown = test::ChildProcess::shown(said);
  EXPECT_NE(shown.find(failure), std::string::npos) << shown.substr(0, 300);
  EXPECT_TRUE(shown.ends_with(chatter.substr(chatter.size() - 200) + "[  FAILED  ] Some.Test\n"));
  EXPECT_LT(shown.size(), 10u * 1024);
  EXPECT_EQ(test::ChildProcess::shown(failure + "short\n"), failure + "short\n") << "a short output is shown whole";
  const std::string quiet = chatter + chatter + "[  FAILED  ] Some.Test\n";
  EXPECT_TRUE(test::ChildProcess::shown(quiet).starts_with("...\n")) << "no failure line, only the end";
  const std::string late = chatter + chatter + failure;
  EXPECT_TRUE(test::ChildProcess::shown(late).starts_with("...\n")) << "a failure the end shows is not shown twice";
}

}  // namespace
}  // namespace quorvale
