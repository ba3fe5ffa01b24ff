#include <gtest/gtest.h>

#include <mutex>

#include "QuorvaleKit/localdev/Repositories.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using SKind = RepositoryStanding::Kind;

RepositoryState stateWith(int changes) {
  RepositoryState s;
  s.status = RepositoryStatus::make("main", std::string(40, 'a'), std::nullopt, 0, 0, false, {}, changes);
  s.read = true;
  s.gitFolder = "/r/.git";
  return s;
}

// The monitor with pretend git work: reads run on the monitor's worker and the test waits for them to land.
struct MonitorRig {
  test::ManualMainLoop loop{1000.0};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  // Guards what the worker touches.
  mutable std::mutex mutex;
  std::vector<std::string> readLog;  // folder and the git folder handed in
  std::optional<std::string> gitPath = "/usr/bin/git";
  int locateCount = 0;
  std::map<std::string, RepositoryState> answers;
  std::unique_ptr<RepositoriesMonitor> monitor;
  int notified = 0;
  Subscription sub;

  MonitorRig() {
    RepositoriesMonitor::Services s;
    s.locateGit = [this] {
      std::lock_guard lock(mutex);
      ++locateCount;
      return gitPath;
    };
    s.read = [this](const std::string& folder, const std::string&, const std::optional<std::string>& gitFolder) {
      std::lock_guard lock(mutex);
      readLog.push_back(folder + "|" + gitFolder.value_or("-"));
      return answers.contains(folder) ? answers[folder] : stateWith(0);
    };
    s.topFolder = [](const std::string& folder, const std::string& gitPath) {
      return std::optional<std::string>(folder + "@" + gitPath);
    };
    monitor = std::make_unique<RepositoriesMonitor>(loop, activity, std::move(s));
    sub = monitor->observe([this] { ++notified; });
  }
  // Lands the read under way and any follow-up it starts.
  void drain() {
    loop.runPending();
    while (monitor->service().isReading()) test::landRead(loop, monitor->service());
  }
  std::vector<std::string> reads() const {
    std::lock_guard lock(mutex);
    return readLog;
  }
  int locates() const {
    std::lock_guard lock(mutex);
    return locateCount;
  }
  void answer(const std::string& folder, RepositoryState state) {
    std::lock_guard lock(mutex);
    answers[folder] = std::move(state);
  }
  void setGit(std::optional<std::string> path) {
    std::lock_guard lock(mutex);
    gitPath = std::move(path);
  }
};

TEST(RepositoriesMonitorTest, SharedFoldersAreReadOncePerPollAndWhileAnyViewWantsThem) {
  MonitorRig rig;
  DemandToken a = rig.monitor->demand({"/r1", "/r2"});
  EXPECT_EQ(rig.monitor->reading(), (std::set<std::string>{"/r1", "/r2"}));
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 2u);  // the first view's folders, each once
  EXPECT_TRUE(rig.monitor->reading().empty());
  EXPECT_EQ(rig.monitor->hasGit(), true);

  DemandToken b = rig.monitor->demand({"/r1"});
  EXPECT_FALSE(rig.monitor->service().isReading());  // already wanted: nothing read at once
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 2u);

  rig.loop.advance(RepositoriesMonitor::pollInterval);
  rig.drain();
  auto reads = rig.reads();
  ASSERT_EQ(reads.size(), 4u);  // one read of each folder per poll
  // The git folder of the stored state is handed back.
  EXPECT_EQ(reads[2].substr(reads[2].find('|')), "|/r/.git");

  a.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.monitor->service().isReading());  // one view fewer: nothing read at once
  rig.loop.advance(RepositoriesMonitor::pollInterval);
  rig.drain();
  reads = rig.reads();
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[4], "/r1|/r/.git");
  EXPECT_TRUE(rig.monitor->states().contains("/r2"));  // no longer wanted, but kept

  // A folder no read brought is read at once, with the rest.
  DemandToken c = rig.monitor->demand({"/r3"});
  EXPECT_EQ(rig.monitor->reading(), (std::set<std::string>{"/r1", "/r3"}));
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 7u);

  b.reset();
  c.reset();
  rig.loop.runPending();
  rig.loop.advance(5 * RepositoriesMonitor::pollInterval);
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 7u);
}

// The last view gone stops the monitor; a view that comes back soon after with a folder no read brought
// used to wait for the poll, showing nothing for up to half a minute.
TEST(RepositoriesMonitorTest, AFolderAskedForAfterAStopIsReadAtOnce) {
  MonitorRig rig;
  DemandToken a = rig.monitor->demand({"/r1"});
  rig.drain();
  a.reset();
  rig.loop.runPending();
  ASSERT_FALSE(rig.monitor->service().isRunning());
  rig.loop.advance(5);
  DemandToken b = rig.monitor->demand({"/r2"});
  EXPECT_EQ(rig.monitor->reading(), std::set<std::string>{"/r2"});
  rig.drain();
  EXPECT_TRUE(rig.monitor->states().contains("/r2"));

  // The same folders as before the stop are not read again before the poll.
  b.reset();
  rig.loop.runPending();
  rig.loop.advance(5);
  DemandToken c = rig.monitor->demand({"/r2"});
  EXPECT_FALSE(rig.monitor->service().isReading());
  EXPECT_EQ(rig.reads().size(), 2u);
}

TEST(RepositoriesMonitorTest, AFolderBeingReadIsNotQueuedAgainAndEqualResultsPublishNothing) {
  MonitorRig rig;
  DemandToken a = rig.monitor->demand({"/r"});
  rig.monitor->refresh();
  rig.monitor->refresh();
  EXPECT_EQ(rig.monitor->service().readsStarted(), 1);
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 1u);
  const int afterFirst = rig.notified;
  EXPECT_GE(afterFirst, 1);
  rig.monitor->refresh();
  rig.drain();
  EXPECT_EQ(rig.notified, afterFirst);  // equal state, same git: nothing published
  rig.answer("/r", stateWith(3));
  rig.monitor->refresh();
  rig.drain();
  EXPECT_EQ(rig.notified, afterFirst + 1);
  EXPECT_EQ(rig.monitor->states().at("/r").standing()->title(""), "3 changes to commit");
}

TEST(RepositoriesMonitorTest, MissingGitIsLookedForAgainOnEveryRead) {
  MonitorRig rig;
  rig.setGit(std::nullopt);
  DemandToken a = rig.monitor->demand({"/r"});
  rig.drain();
  EXPECT_EQ(rig.monitor->hasGit(), false);
  EXPECT_EQ(rig.monitor->states().at("/r").problem, RepositoryProblem::of(RepositoryProblem::Kind::noGit));
  EXPECT_EQ(rig.monitor->states().at("/r").problem->title(), "Git isn’t installed");
  EXPECT_TRUE(rig.reads().empty());

  rig.setGit("/opt/git");  // installed meanwhile
  rig.loop.advance(RepositoriesMonitor::pollInterval);
  rig.drain();
  EXPECT_EQ(rig.monitor->hasGit(), true);
  EXPECT_EQ(rig.monitor->git(), "/opt/git");
  EXPECT_EQ(rig.reads().size(), 1u);
  const int locates = rig.locates();
  rig.loop.advance(RepositoriesMonitor::pollInterval);
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 2u);
  EXPECT_EQ(rig.locates(), locates);  // a found git is kept
}

TEST(RepositoriesMonitorTest, DemoModeDropsLateResultsAndLeavingItReadsAgain) {
  MonitorRig rig;
  DemandToken a = rig.monitor->demand({"/r"});
  std::map<std::string, RepositoryState> sample{{"/sample", stateWith(9)}};
  rig.monitor->setDemo(RepositoriesMonitor::State{sample, true});
  rig.drain();  // the read started before demo mode finishes now
  EXPECT_EQ(rig.monitor->states(), sample);
  EXPECT_TRUE(rig.monitor->reading().empty());
  EXPECT_EQ(rig.monitor->hasGit(), true);
  const auto started = rig.monitor->service().readsStarted();
  rig.monitor->refresh();
  rig.loop.advance(RepositoriesMonitor::pollInterval);
  EXPECT_EQ(rig.monitor->service().readsStarted(), started);  // nothing is read in demo mode

  rig.monitor->setDemo(std::nullopt);
  EXPECT_TRUE(rig.monitor->states().empty());
  EXPECT_EQ(rig.monitor->hasGit(), std::nullopt);
  EXPECT_EQ(rig.monitor->reading(), (std::set<std::string>{"/r"}));
  rig.drain();
  EXPECT_TRUE(rig.monitor->states().contains("/r"));
}

TEST(RepositoriesMonitorTest, PausedMonitorReadsNothingButAnswersTopFolders) {
  MonitorRig rig;
  rig.source->report(ActivityPause::locked, true);
  DemandToken a = rig.monitor->demand({"/r"});
  rig.loop.advance(3 * RepositoriesMonitor::pollInterval);
  EXPECT_FALSE(rig.monitor->service().isReading());
  std::optional<std::string> answer;
  rig.monitor->topFolder("/w/sub", [&](std::optional<std::string> top) { answer = top; });
  test::runUntil(rig.loop, [&] { return answer.has_value(); });
  EXPECT_EQ(answer, "/w/sub@/usr/bin/git");
  EXPECT_TRUE(rig.reads().empty());
  rig.source->report(ActivityPause::locked, false);
  EXPECT_EQ(rig.monitor->reading(), (std::set<std::string>{"/r"}));
  rig.drain();
  EXPECT_EQ(rig.reads().size(), 1u);
}

TEST(RepositoriesMonitorTest, TopFolderAndDisplayNames) {
  MonitorRig rig;
  std::optional<std::string> answer;
  rig.monitor->topFolder("/w/sub", [&](std::optional<std::string> top) { answer = top; });
  EXPECT_FALSE(answer);
  test::runUntil(rig.loop, [&] { return answer.has_value(); });
  EXPECT_EQ(answer, "/w/sub@/usr/bin/git");
  EXPECT_EQ(rig.monitor->git(), std::nullopt);  // the git found here is not kept
  EXPECT_EQ(RepositoriesMonitor::displayName("/home/me/src/app"), "app");
  EXPECT_EQ(RepositoriesMonitor::displayName("/home/me/src/app/"), "app");
  EXPECT_EQ(RepositoriesMonitor::displayName("/"), "/");
  EXPECT_EQ(RepositoriesMonitor::displayName("plain"), "plain");
}

TEST(RepositoriesMonitorTest, MonitorReadsARealRepositoryOnItsWorker) {
  const auto git = test::findProgram("git");
  QUORVALE_REQUIRE(git, "git");
  test::TempDir dir;
  const auto run = DevTool::run(git->string(), {"init", "-q", "-b", "main", (dir / "r").string()});
  ASSERT_TRUE(run && run->succeeded());
  test::ManualMainLoop loop;
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  RepositoriesMonitor monitor(loop, activity, RepositoriesMonitor::systemServices());
  DemandToken token = monitor.demand({(dir / "r").string()});
  test::landRead(loop, monitor.service());
  ASSERT_TRUE(monitor.reading().empty());
  const auto& state = monitor.states().at((dir / "r").string());
  EXPECT_EQ(state.standing()->kind, SKind::noCommits);
  EXPECT_EQ(monitor.hasGit(), true);
}

TEST(RepositoryStandingTest, RulesInOrder) {
  const std::string head(40, 'f');
  auto base = RepositoryStatus::make("main", head, "origin/main", 0, 0, true, {});
  struct Case {
    std::string name;
    std::function<void(RepositoryStatus&)> edit;
    std::optional<RepositoryOperation> operation;
    SKind kind;
  };
  const std::vector<Case> cases = {
      {"operation wins", [](auto& s) { s.conflictCount = 2; }, RepositoryOperation::rebasing, SKind::operation},
      {"conflicts",
       [](auto& s) {
         s.conflictCount = 2;
         s.changeCount = 5;
       },
       std::nullopt, SKind::conflicts},
      {"detached before changes",
       [](auto& s) {
         s.branch.reset();
         s.changeCount = 5;
       },
       std::nullopt, SKind::detached},
      {"changes",
       [](auto& s) {
         s.changeCount = 1;
         s.ahead = 3;
       },
       std::nullopt, SKind::changes},
      {"no commits", [](auto& s) { s.head.reset(); }, std::nullopt, SKind::noCommits},
      {"untracked in a fresh repo",
       [](auto& s) {
         s.head.reset();
         s.changeCount = 1;
       },
       std::nullopt, SKind::changes},
      {"committed", [](auto& s) { s.upstream.reset(); }, std::nullopt, SKind::committed},
      {"unpublished",
       [](auto& s) {
         s.upstream.reset();
         s.remotes = {"origin"};
       },
       std::nullopt, SKind::unpublished},
      {"gone",
       [](auto& s) {
         s.compared = false;
         s.ahead = 2;
       },
       std::nullopt, SKind::gone},
      {"diverged",
       [](auto& s) {
         s.ahead = 2;
         s.behind = 1;
       },
       std::nullopt, SKind::diverged},
      {"behind", [](auto& s) { s.behind = 1; }, std::nullopt, SKind::behind},
      {"ahead", [](auto& s) { s.ahead = 4; }, std::nullopt, SKind::ahead},
      {"up to date", [](auto&) {}, std::nullopt, SKind::upToDate},
  };
  for (const auto& c : cases) {
    auto s = base;
    c.edit(s);
    EXPECT_EQ(RepositoryStanding(s, c.operation).kind, c.kind) << c.name;
  }
  RepositoryState withProblem;
  withProblem.status = base;
  withProblem.problem = RepositoryProblem::of(RepositoryProblem::Kind::timedOut);
  EXPECT_EQ(withProblem.standing(), std::nullopt);
}

TEST(RepositoryStandingTest, TitlesSymbolsAndFlags) {
  const auto op = [](RepositoryOperation o, int conflicts) {
    auto s = RepositoryStatus::make("main", "h", std::nullopt, 0, 0, false, {});
    s.conflictCount = conflicts;
    return RepositoryStanding(s, o);
  };
  RepositoryStanding diverged;
  diverged.kind = SKind::diverged;
  diverged.ahead = 1234;
  diverged.behind = 1;
  struct Case {
    RepositoryStanding standing;
    std::string title, symbol;
    bool settled, attention;
  };
  const std::vector<Case> cases = {
      {op(RepositoryOperation::merging, 3), "3 conflicts to fix", "arrow.triangle.merge", false, true},
      {op(RepositoryOperation::cherryPicking, 0), "Cherry-picking", "arrow.triangle.merge", false, true},
      {op(RepositoryOperation::applying, 0), "Applying patches", "arrow.triangle.merge", false, true},
      {RepositoryStanding::of(SKind::conflicts, 1), "1 conflict to fix", "exclamationmark.triangle", false, true},
      {RepositoryStanding::of(SKind::changes, 1), "1 change to commit", "pencil.circle", false, false},
      {RepositoryStanding::of(SKind::changes, 1234), "1,234 changes to commit", "pencil.circle", false, false},
      {diverged, "1,234 to push, 1 to pull", "arrow.up.arrow.down.circle", false, false},
      {RepositoryStanding::of(SKind::behind, 2), "2 commits to pull", "arrow.down.circle", false, false},
      {RepositoryStanding::of(SKind::ahead, 1), "1 commit to push", "arrow.up.circle", false, false},
      {RepositoryStanding::of(SKind::detached), "Not on a branch", "arrow.triangle.branch", false, false},
      {RepositoryStanding::of(SKind::gone), "Gone from fork", "arrow.triangle.branch", false, false},
      {RepositoryStanding::of(SKind::unpublished), "Not pushed yet", "arrow.up.circle", false, false},
      {RepositoryStanding::of(SKind::noCommits), "No commits yet", "arrow.triangle.branch", false, false},
      {RepositoryStanding::of(SKind::committed), "All committed", "checkmark.circle", true, false},
      {RepositoryStanding::of(SKind::upToDate), "Up to date", "checkmark.circle", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.standing.title("fork", "en_US"), c.title);
    EXPECT_EQ(c.standing.symbolName(), c.symbol) << c.title;
    EXPECT_EQ(c.standing.isSettled(), c.settled) << c.title;
    EXPECT_EQ(c.standing.needsAttention(), c.attention) << c.title;
  }
  // The grouping follows the locale.
  EXPECT_EQ(RepositoryStanding::of(SKind::changes, 1234).title("", "de_DE"), "1.234 changes to commit");
}

}  // namespace
}  // namespace quorvale
