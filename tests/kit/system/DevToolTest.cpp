#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "QuorvaleKit/system/DevTool.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Clock = std::chrono::steady_clock;

std::string writeScript(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = (dir / name).string();
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

pid_t readPid(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

TEST(DevToolTest, MissingOrNotExecutableToolIsNoRun) {
  test::TempDir dir;
  std::ofstream(dir / "plain") << "not a program";
  EXPECT_FALSE(DevTool::run((dir / "missing").string(), {}).has_value());
  EXPECT_FALSE(DevTool::run((dir / "plain").string(), {}).has_value());
  EXPECT_FALSE(DevTool::run(dir.path().string(), {}).has_value());
}

TEST(DevToolTest, StatusOutputAndErrorsComeBackApart) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "tool", "printf 'out:%s|' \"$@\"\nprintf 'trouble' >&2\nexit \"$EXIT\"\n");
  struct Case {
    std::string exitCode;
    int status;
    bool succeeded;
  };
  for (const Case& c : {Case{"0", 0, true}, Case{"1", 1, false}, Case{"7", 7, false}}) {
    auto env = DevTool::environment({{"EXIT", c.exitCode}});
    const auto run = DevTool::run(tool, {"a b", "*", "$HOME", "semi;colon"}, env);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, c.status);
    EXPECT_EQ(run->succeeded(), c.succeeded);
    EXPECT_FALSE(run->timedOut);
    // Arguments reach the tool as they are: no globbing, no expansion, no splitting.
    EXPECT_EQ(run->text(), "out:a b|out:*|out:$HOME|out:semi;colon|");
    EXPECT_EQ(run->errors, "trouble");
  }
}

TEST(DevToolTest, InvalidUtf8IsKeptInOutputAndRepairedInText) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "tool", "printf 'a\\377b'\nprintf 'c\\377d' >&2\n");
  const auto run = DevTool::run(tool, {});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->output, std::string("a\xFF"
                                     "b"));
  EXPECT_EQ(run->text(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(run->errors,
            "c\xEF\xBF\xBD"
            "d");
}

TEST(DevToolTest, SlowToolIsEndedAtItsDeadline) {
  test::TempDir dir;
  // The deadline leaves a loaded machine time to start the shell and echo; the sleep outlasts
  // every bound below, so only the deadline can end the run in time.
  const auto tool = writeScript(dir, "slow", "echo started\nsleep 600\necho never\n");
  const auto start = Clock::now();
  const auto run = DevTool::run(tool, {}, std::nullopt, std::nullopt, 3);
  const double took = secondsSince(start);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->timedOut);
  EXPECT_FALSE(run->succeeded());
  EXPECT_EQ(run->text(), "started\n");
  EXPECT_GE(took, 3.0);
  EXPECT_LT(took, 3 + DevTool::kKillGrace + 60.0);
}

TEST(DevToolTest, ToolIgnoringSigtermIsKilled) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "stubborn", "trap '' TERM\nwhile true; do sleep 0.1; done\n");
  const auto start = Clock::now();
  const auto run = DevTool::run(tool, {}, std::nullopt, std::nullopt, 0.3);
  const double took = secondsSince(start);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->timedOut);
  EXPECT_EQ(run->status, 128 + SIGKILL);
  EXPECT_GE(took, 0.3 + DevTool::kKillGrace - 0.2);
  EXPECT_LT(took, 0.3 + DevTool::kKillGrace + 60.0);
}

// Gone, or dead and waiting for its new parent to reap it.
bool processEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 1, 3) == " Z ";
}

TEST(DevToolTest, GrandchildrenInTheGroupEndWithTheTool) {
  test::TempDir dir;
  const auto plainFile = (dir / "plain.pid").string();
  const auto stubbornFile = (dir / "stubborn.pid").string();
  // Both grandchildren hold both pipes; one takes SIGTERM, the other ignores it. "sh -c" so that $$ is theirs.
  const auto tool = writeScript(dir, "parent",
                                "sh -c 'echo $$ > \"$PLAIN\".part; mv \"$PLAIN\".part \"$PLAIN\"; exec sleep 60' &\n"
                                "sh -c 'trap \"\" TERM; echo $$ > \"$STUBBORN\".part; mv \"$STUBBORN\".part "
                                "\"$STUBBORN\"; exec sleep 60' &\n"
                                "while [ ! -s \"$PLAIN\" ] || [ ! -s \"$STUBBORN\" ]; do sleep 0.05; done\nsleep 60\n");
  const auto start = Clock::now();
  const auto run = DevTool::run(tool, {}, DevTool::environment({{"PLAIN", plainFile}, {"STUBBORN", stubbornFile}}),
                                std::nullopt, 0.5);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->timedOut);
  EXPECT_LT(secondsSince(start), 0.5 + DevTool::kKillGrace + 60.0);
  for (const auto& file : {plainFile, stubbornFile}) {
    const pid_t grandchild = readPid(file);
    ASSERT_GT(grandchild, 0) << file;
    // The grandchild is init's to reap now; give it a moment to be gone.
    for (int i = 0; i < 1500 && !processEnded(grandchild); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(processEnded(grandchild)) << file;
    if (!processEnded(grandchild)) ::kill(grandchild, SIGKILL);
  }
}

TEST(DevToolTest, GroupMembersAreFoundInThisMachinesProc) {
  EXPECT_TRUE(DevTool::groupHasMembers(::getpgrp()));
  test::TempDir dir;
  const auto tool = writeScript(dir, "leader", "sleep 30\n");
  const auto pid = DevTool::start(tool, {}, std::nullopt, DevTool::Streams{});
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(DevTool::groupHasMembers(*pid));
  ::kill(-*pid, SIGKILL);
  int status = 0;
  ::waitpid(*pid, &status, 0);
  for (int i = 0; i < 1500 && DevTool::groupHasMembers(*pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(DevTool::groupHasMembers(*pid));
  EXPECT_FALSE(DevTool::groupHasMembers(0));

  // Names with spaces and parentheses do not shift the fields.
  std::filesystem::create_directories(dir / "proc" / "12");
  std::ofstream(dir / "proc" / "12" / "stat") << "12 (a) (b) 7) S 1 4321 4321 0 -1\n";
  EXPECT_TRUE(DevTool::groupHasMembers(4321, (dir / "proc").string()));
  EXPECT_FALSE(DevTool::groupHasMembers(7, (dir / "proc").string()));
}

TEST(DevToolTest, DescendantThatLeftTheGroupDoesNotHoldTheRunForever) {
  test::TempDir dir;
  const auto pidFile = (dir / "daemon.pid").string();
  const auto tool = writeScript(dir, "daemonise",
                                "setsid sh -c 'echo $$ > \"$PIDFILE\"; exec sleep 600' &\n"
                                "while [ ! -s \"$PIDFILE\" ]; do sleep 0.05; done\necho done\n");
  const auto start = Clock::now();
  // A deadline a loaded machine meets; the daemon outlives it and every bound below many times over.
  const auto run = DevTool::run(tool, {}, DevTool::environment({{"PIDFILE", pidFile}}), std::nullopt, 5);
  ASSERT_TRUE(run.has_value());
  EXPECT_FALSE(run->timedOut);
  EXPECT_EQ(run->status, 0);
  EXPECT_EQ(run->text(), "done\n");
  EXPECT_LT(secondsSince(start), 5 + DevTool::kKillGrace + 60.0);
  if (const pid_t daemon = readPid(pidFile); daemon > 0) ::kill(daemon, SIGKILL);
}

TEST(DevToolTest, HugeOutputOnBothStreamsArrivesWithoutDeadlock) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "chatty",
                                "head -c 6000000 /dev/zero\nhead -c 5000000 /dev/zero >&2\n"
                                "head -c 1000 /dev/zero\n");
  const auto run = DevTool::run(tool, {}, std::nullopt, std::nullopt, 30);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->output.size(), 6001000u);
  EXPECT_EQ(run->errors.size(), 5000000u);
  EXPECT_FALSE(run->outputTruncated);
  EXPECT_TRUE(run->succeeded());
}

TEST(DevToolTest, OutputBeyondTheCapIsDroppedButTheToolFinishes) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "flood", "head -c 40000000 /dev/zero\necho end >&2\n");
  const auto run = DevTool::run(tool, {}, std::nullopt, std::nullopt, 60);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->output.size(), DevTool::kOutputCap);
  EXPECT_TRUE(run->outputTruncated);
  EXPECT_EQ(run->errors, "end\n");
  EXPECT_TRUE(run->succeeded());
}

TEST(DevToolTest, ZeroTimeLimitSignalsAToolStillRunning) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "slow", "sleep 5\n");
  const auto run = DevTool::run(tool, {}, std::nullopt, std::nullopt, 0);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->timedOut);
  EXPECT_EQ(run->status, 128 + SIGTERM);
}

TEST(DevToolTest, InputIsFedAndAToolThatNeverReadsItStillCompletes) {
  test::TempDir dir;
  const auto cat = writeScript(dir, "reader", "cat\n");
  const std::string input = "line one\nline two";
  auto run = DevTool::run(cat, {}, std::nullopt, input, 10);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->output, input);

  const auto ignorer = writeScript(dir, "ignorer", "exec 0<&-\necho fine\n");
  run = DevTool::run(ignorer, {}, std::nullopt, std::string(4'000'000, 'x'), 10);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->succeeded());
  EXPECT_EQ(run->text(), "fine\n");
}

TEST(DevToolTest, WithoutInputStandardInputIsEmpty) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "reader", "wc -c\n");
  const auto run = DevTool::run(tool, {});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(std::stoi(run->text()), 0);
}

TEST(DevToolTest, RunInBackgroundDeliversTheSameResult) {
  test::TempDir dir;
  const auto tool = writeScript(dir, "tool", "echo \"$1\"\n");
  Worker worker("test.devtool");
  auto future = DevTool::runInBackground(worker, tool, {"hello"}, std::nullopt, 5);
  const auto run = future.get();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->text(), "hello\n");
  EXPECT_FALSE(DevTool::runInBackground(worker, (dir / "none").string(), {}, std::nullopt, 5).get().has_value());
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) savedPath_ = p;
    if (const char* h = std::getenv("HOME")) savedHome_ = h;
    ::setenv("HOME", "/home/someone", 1);
  }
  void TearDown() override {
    if (savedPath_) ::setenv("PATH", savedPath_->c_str(), 1);
    if (savedHome_) ::setenv("HOME", savedHome_->c_str(), 1);
  }
  std::optional<std::string> savedPath_, savedHome_;
};

TEST_F(EnvironmentTest, SearchPathIsCompleted) {
  struct Case {
    DevTool::EnvironmentChanges changes;
    std::string path;
  };
  const Case cases[] = {
      {{{"PATH", std::nullopt}}, "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/home/someone/.local/bin"},
      {{{"PATH", "/usr/local/bin:/usr/bin"}}, "/usr/local/bin:/usr/bin:/home/someone/.local/bin"},
      {{{"PATH", ""}}, ":/usr/local/bin:/home/someone/.local/bin"},
      {{{"PATH", "/usr/local/bin/x:/home/someone/.local/bin"}},
       "/usr/local/bin/x:/home/someone/.local/bin:/usr/local/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(DevTool::environment(c.changes).at("PATH"), c.path);
}

TEST_F(EnvironmentTest, ChangesSetReplaceAndRemove) {
  ::setenv("QUORVALE_DEVTOOL_KEEP", "inherited", 1);
  ::setenv("QUORVALE_DEVTOOL_GONE", "x", 1);
  const auto env = DevTool::environment({{"QUORVALE_DEVTOOL_NEW", "new"},
                                         {"QUORVALE_DEVTOOL_GONE", std::nullopt},
                                         {"QUORVALE_DEVTOOL_ABSENT", std::nullopt}});
  EXPECT_EQ(env.at("QUORVALE_DEVTOOL_KEEP"), "inherited");
  EXPECT_EQ(env.at("QUORVALE_DEVTOOL_NEW"), "new");
  EXPECT_FALSE(env.contains("QUORVALE_DEVTOOL_GONE"));
  EXPECT_FALSE(env.contains("QUORVALE_DEVTOOL_ABSENT"));
  const auto replaced = DevTool::environment({{"QUORVALE_DEVTOOL_KEEP", "mine"}});
  EXPECT_EQ(replaced.at("QUORVALE_DEVTOOL_KEEP"), "mine");
  ::unsetenv("QUORVALE_DEVTOOL_KEEP");
  ::unsetenv("QUORVALE_DEVTOOL_GONE");
}

TEST(DevToolTest, FirstExecutableSkipsWhatCannotRun) {
  test::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  const auto tool = writeScript(dir, "tool", "true\n");
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(
      DevTool::firstExecutable({(dir / "missing").string(), (dir / "plain").string(), (dir / "folder").string(), tool}),
      tool);
  EXPECT_FALSE(DevTool::firstExecutable({}).has_value());
  EXPECT_FALSE(DevTool::firstExecutable({(dir / "plain").string()}).has_value());
}

TEST(DevToolTest, OpenWithDesktopHandsTheTargetAsOneArgumentWithoutWaiting) {
  test::TempDir dir;
  const auto seen = (dir / "seen").string();
  const auto go = (dir / "go").string();
  std::filesystem::create_directories(dir / "bin");
  // The opener answers only once the test lets it (or after a minute): a caller that waited for it
  // returns after its answer, however fast or slow the machine.
  writeScript(dir, "bin/xdg-open",
              "i=0; while [ ! -e \"" + go + "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n" +
                  "printf '%s|' \"$#\" \"$@\" > \"" + seen + ".part\"\nmv \"" + seen + ".part\" \"" + seen + "\"\n");
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The search path changes back only once the opener has answered: the opener starts on a thread of its
  // own, which reads the environment as this thread would write it.
  ::setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
  const bool started = DevTool::openWithDesktop("http://localhost:3000/a b?c=$HOME");
  if (!started) ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_FALSE(std::filesystem::exists(seen)) << "returned only after the opener had answered";
  std::ofstream(go).put('\n');
  for (int i = 0; i < 1200 && !std::filesystem::exists(seen); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::setenv("PATH", savedPath.c_str(), 1);
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1|http://localhost:3000/a b?c=$HOME|");
}

// What a launched program finds about itself in /proc: "pid ppid pgid sid stdin stdout stderr".
struct LaunchedFacts {
  pid_t pid = 0, parent = 0, group = 0, session = 0;
  std::string input, output, errors;
};

std::optional<LaunchedFacts> readFacts(const std::filesystem::path& file) {
  std::ifstream in(file);
  LaunchedFacts f;
  if (!(in >> f.pid >> f.parent >> f.group >> f.session >> f.input >> f.output >> f.errors)) return std::nullopt;
  return f;
}

bool waitForFile(const std::filesystem::path& file, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!std::filesystem::exists(file)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The opener and the calendar application are real programs that outlive the click that started them: a
// launcher that stays in the foreground, and the program it leaves behind, both writing to their standard
// output well after every time limit and pipe of ours would have run out.
TEST(DevToolTest, LaunchedProgramsAreDetachedAndOutliveEveryLimitOfOurs) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  const auto hold = std::to_string(static_cast<int>(DevTool::kKillGrace) + 2);
  // $1 is the folder to report in; "facts" is written from the launcher's /proc entry.
  const std::string describe =
      "describe() { read -r pid comm state ppid pgrp sid rest < /proc/self/stat;"
      " echo \"$pid $ppid $pgrp $sid $(readlink /proc/$pid/fd/0) $(readlink /proc/$pid/fd/1) $(readlink "
      "/proc/$pid/fd/2)\""
      " > \"$1/$2.part\"; mv \"$1/$2.part\" \"$1/$2\"; }\n";
  const std::string body = describe +
                           // The program left behind, as a browser is by its opener.
                           "( describe \"$1\" left; sleep " + hold +
                           "; echo late; echo late >&2; echo survived > \"$1/left.done\" ) &\n"
                           "describe \"$1\" facts\n"
                           "sleep " +
                           hold +
                           "\n"
                           "echo late; echo late >&2\n"
                           "echo survived > \"$1/facts.done\"\n";
  writeScript(dir, "bin/xdg-open", body);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  const bool started = DevTool::openWithDesktop(dir.path().string());
  ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(started);

  for (const std::string name : {"facts", "left"}) {
    ASSERT_TRUE(waitForFile(dir / name, 30)) << name;
    const auto facts = readFacts(dir / name);
    ASSERT_TRUE(facts.has_value()) << name;
    EXPECT_NE(facts->session, ::getsid(0)) << name;
    EXPECT_NE(facts->group, ::getpgrp()) << name;
    EXPECT_NE(facts->parent, ::getpid()) << name;
    for (const auto& stream : {facts->input, facts->output, facts->errors}) EXPECT_EQ(stream, "/dev/null") << name;
  }
  const auto launcher = readFacts(dir / "facts");
  ASSERT_TRUE(launcher.has_value());
  // A session of its own, made by the parent that exited at once: no terminal of ours can reach it.
  EXPECT_EQ(launcher->session, launcher->group);

  for (const std::string name : {"facts.done", "left.done"}) {
    ASSERT_TRUE(waitForFile(dir / name, 60)) << name;
    std::ifstream in(dir / name);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "survived") << name;
  }
  // Never our child: nothing of ours to reap, no zombie left behind.
  errno = 0;
  EXPECT_EQ(::waitpid(launcher->pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(DevToolTest, LaunchReportsAProgramThatCannotRun) {
  test::TempDir dir;
  std::ofstream(dir / "plain") << "not a program";
  EXPECT_FALSE(DevTool::launch((dir / "plain").string(), {}));
  EXPECT_FALSE(DevTool::launch((dir / "missing").string(), {}));
  const auto tool = writeScript(dir, "tool", "echo \"$1\" > \"$2.part\"; mv \"$2.part\" \"$2\"\n");
  EXPECT_TRUE(DevTool::launch(tool, {"one argument; $HOME", (dir / "out").string()}));
  ASSERT_TRUE(waitForFile(dir / "out", 30));
  std::ifstream in(dir / "out");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "one argument; $HOME");
}

TEST(DevToolTest, SearchPathLooksOnlyInAbsoluteFolders) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"/opt/a:/usr/bin", {"/opt/a/tool", "/usr/bin/tool"}},
      {"/opt/a/::/usr/bin", {"/opt/a/tool", "/usr/bin/tool"}},
      {"bin:./x:/usr/bin", {"/usr/bin/tool"}},
      {"", {}},
      {":", {}},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(DevTool::onSearchPath(path, "tool"), expected) << path;

  test::TempDir dir;
  std::filesystem::create_directories(dir / "first");
  std::ofstream(dir / "first" / "tool") << "x";  // not executable
  std::filesystem::create_directories(dir / "second");
  const auto tool = writeScript(dir, "second/tool", "true\n");
  const std::string searchPath = (dir / "first").string() + ":" + (dir / "second").string();
  EXPECT_EQ(DevTool::find("tool", searchPath), tool);
  EXPECT_FALSE(DevTool::find("tool", (dir / "first").string()).has_value());
}

}  // namespace
}  // namespace quorvale
