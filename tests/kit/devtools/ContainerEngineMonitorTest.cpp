#include <gtest/gtest.h>

#include <set>

#include "QuorvaleKit/devtools/ContainerEngineMonitor.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Engine = ContainerEngineMonitor::Engine;
using State = EngineContainer::State;

EngineContainer box(std::string id, std::string name, State state) {
  return EngineContainer{std::move(id), std::move(name), "img", state, "", {}, std::nullopt};
}

// Looks and actions wait on the monitor's worker until the test answers them, in the worker's order.
struct Rig {
  test::ManualMainLoop loop{1000};
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  test::PretendReads<int, ContainerEngineScan> scans;
  test::PretendReads<std::string, std::optional<std::string>> actions;
  std::set<std::string> installedApps;
  std::vector<std::pair<std::string, bool>> opened;
  std::unique_ptr<ContainerEngineMonitor> monitor;

  Rig() {
    ContainerEngineMonitor::Services s;
    s.scan = [scan = scans.reader()] { return scan(0); };
    s.perform = [act = actions.reader()](EngineContainerAction a, const std::string& id, const std::string& cli,
                                         const std::optional<std::string>& socket) {
      return act(std::string(actionText(a)) + " " + id + " " + cli + " " + socket.value_or("-"));
    };
    s.findApplication = [this](const std::string& id) -> std::optional<std::string> {
      if (installedApps.contains(id)) return "/apps/" + id + ".desktop";
      return std::nullopt;
    };
    s.openApplication = [this](const ContainerEngineMonitor::App& app, bool activate) {
      opened.emplace_back(app.name, activate);
    };
    monitor = std::make_unique<ContainerEngineMonitor>(loop, activity, s);
  }
  ~Rig() {
    scans.close();
    actions.close();
  }
  void scanWith(ContainerEngineScan scan) {
    scans.answer(std::move(scan));
    test::landRead(loop, monitor->service());
  }
  // Lets the action under way end with `error` and runs what it posts back.
  void actionEnds(std::optional<std::string> error) {
    actions.answer(std::move(error));
    ASSERT_TRUE(loop.waitForPosted());
    loop.runPending();
  }
  bool looking() const { return monitor->service().isReading(); }
  std::vector<std::string> performed() const { return actions.requests(); }
};

const std::vector<EngineContainer> kList{box("b1", "web10", State::running), box("a1", "db", State::exited),
                                         box("c1", "web2", State::running)};

TEST(ContainerEngineMonitorTest, FirstDemandLooksAndPublishesTheSortedList) {
  Rig rig;
  int notified = 0;
  auto sub = rig.monitor->observe([&] { ++notified; });
  DemandToken widget = rig.monitor->demand();
  ASSERT_TRUE(rig.looking());
  rig.monitor->refresh();  // a look is in flight: nothing more
  EXPECT_EQ(rig.monitor->service().readsStarted(), 1);
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  EXPECT_EQ(rig.monitor->engine(), Engine::running);
  std::vector<std::string> names;
  for (const auto& c : rig.monitor->containers()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"web2", "web10", "db"}));
  EXPECT_EQ(rig.monitor->runningContainers().size(), 2u);
  EXPECT_EQ(notified, 1);

  // An unchanged look tells nobody; the monitor looks again after its interval.
  rig.loop.advance(ContainerEngineMonitor::kInterval);
  ASSERT_TRUE(rig.looking());
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(rig.looking());
}

TEST(ContainerEngineMonitorTest, OnlyALookAskedAfterAnActionEndedSettlesIt) {
  Rig rig;
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  const auto target = rig.monitor->containers().front();

  rig.monitor->request(EngineContainerAction::stop, target);
  rig.monitor->request(EngineContainerAction::restart, target);  // one at a time
  EXPECT_EQ(rig.monitor->actions().at(target.id), EngineContainerAction::stop);
  rig.monitor->refresh();  // asked while the action runs: waits behind it on the worker
  ASSERT_TRUE(rig.looking());
  rig.actionEnds("Error response from daemon: container is stuck");
  EXPECT_EQ(rig.performed(), (std::vector<std::string>{"stop c1 /bin/docker -"}));
  EXPECT_EQ(rig.monitor->failures().at(target.id).shortText, "Container is stuck");
  EXPECT_TRUE(rig.monitor->actions().contains(target.id));  // settling

  // The look asked before the action ended does not settle it; the one asked after does.
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  EXPECT_TRUE(rig.monitor->actions().contains(target.id));
  ASSERT_TRUE(rig.looking());
  std::vector<EngineContainer> stopped{box("c1", "web2", State::exited)};
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, stopped));
  EXPECT_EQ(rig.monitor->containers(), stopped);
  EXPECT_FALSE(rig.monitor->actions().contains(target.id));
  EXPECT_FALSE(rig.looking());
}

TEST(ContainerEngineMonitorTest, FailuresShowForEightSecondsEachOnItsOwn) {
  Rig rig;
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  const auto c = kList[0];
  rig.monitor->request(EngineContainerAction::start, c);
  rig.actionEnds("");                                                                            // fails at 1000
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));  // settles it
  EXPECT_EQ(rig.monitor->failures().at(c.id).shortText, ContainerEngine::kFailureNoReason);
  rig.loop.advance(5);
  rig.monitor->request(EngineContainerAction::start, c);
  EXPECT_FALSE(rig.monitor->failures().contains(c.id));  // a new request clears the old failure
  rig.actionEnds("second");                              // fails again at 1005
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  rig.loop.advance(3.5);  // the first failure's time passes; the second stays
  EXPECT_EQ(rig.monitor->failures().at(c.id).shortText, "Second");
  rig.loop.advance(4.5);
  EXPECT_FALSE(rig.monitor->failures().contains(c.id));
}

TEST(ContainerEngineMonitorTest, RequestWithoutAKnownToolEndsAtOnce) {
  Rig rig;
  rig.monitor->request(EngineContainerAction::stop, kList[0]);
  EXPECT_TRUE(rig.monitor->actions().empty());
  EXPECT_TRUE(rig.monitor->failures().empty());
  EXPECT_FALSE(rig.looking());
  // Joining the worker lets anything handed to it run first.
  rig.actions.close();
  rig.monitor.reset();
  EXPECT_TRUE(rig.performed().empty());
}

TEST(ContainerEngineMonitorTest, OutcomesAndTheEngineState) {
  struct Step {
    ContainerEngineScan scan;
    Engine engine;
    std::size_t containers;
  };
  // A first silent look shows a stopped engine; a later one keeps the last list.
  const std::vector<Step> steps{
      {ContainerEngineScan::noAnswer(), Engine::stopped, 0},
      {ContainerEngineScan::running("/d", ContainerEngineKind::other, kList), Engine::running, 3},
      {ContainerEngineScan::noAnswer(), Engine::running, 3},
      {ContainerEngineScan::stopped("/d", ContainerEngineKind::other), Engine::stopped, 0},
      {ContainerEngineScan::notInstalled(), Engine::notInstalled, 0},
  };
  Rig rig;
  for (const auto& step : steps) {
    rig.monitor->refresh();
    rig.scanWith(step.scan);
    EXPECT_EQ(rig.monitor->engine(), step.engine);
    EXPECT_EQ(rig.monitor->containers().size(), step.containers);
  }
  EXPECT_EQ(rig.monitor->app(), std::nullopt);
}

TEST(ContainerEngineMonitorTest, ApplicationFollowsTheKind) {
  struct Case {
    std::set<std::string> installed;
    ContainerEngineScan scan;
    Engine engine;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {{"docker-desktop"}, ContainerEngineScan::notInstalled(), Engine::stopped, "Docker Desktop"},
      {{}, ContainerEngineScan::notInstalled(), Engine::notInstalled, std::nullopt},
      {{"docker-desktop", "orbstack"},
       ContainerEngineScan::stopped("/d", ContainerEngineKind::orbStack),
       Engine::stopped,
       "OrbStack"},
      {{"docker-desktop", "orbstack"},
       ContainerEngineScan::stopped("/d", ContainerEngineKind::dockerDesktop),
       Engine::stopped,
       "Docker Desktop"},
      {{"orbstack"}, ContainerEngineScan::stopped("/d", ContainerEngineKind::other), Engine::stopped, "OrbStack"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.installedApps = c.installed;
    rig.monitor->refresh();
    rig.scanWith(c.scan);
    EXPECT_EQ(rig.monitor->engine(), c.engine);
    EXPECT_EQ(rig.monitor->app() ? std::optional(rig.monitor->app()->name) : std::nullopt, c.app);
  }
}

TEST(ContainerEngineMonitorTest, StartingPollsFastUntilTheEngineRuns) {
  Rig rig;
  rig.installedApps = {"docker-desktop"};
  DemandToken w = rig.monitor->demand();
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::dockerDesktop));
  rig.monitor->startEngine();
  EXPECT_TRUE(rig.monitor->starting());
  EXPECT_EQ(rig.opened, (std::vector<std::pair<std::string, bool>>{{"Docker Desktop", false}}));
  EXPECT_EQ(rig.monitor->service().wait(), ContainerEngineMonitor::kStartingInterval);
  rig.loop.advance(3);
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::dockerDesktop));
  EXPECT_TRUE(rig.monitor->starting());
  rig.loop.advance(3);
  rig.scanWith(ContainerEngineScan::running("/d", ContainerEngineKind::dockerDesktop, {}));
  EXPECT_FALSE(rig.monitor->starting());
  EXPECT_EQ(rig.monitor->service().wait(), ContainerEngineMonitor::kInterval);
  rig.monitor->openEngineApp();
  EXPECT_EQ(rig.opened.back(), (std::pair<std::string, bool>{"Docker Desktop", true}));
}

TEST(ContainerEngineMonitorTest, StartingGivesUpAfterTwoMinutes) {
  Rig rig;
  rig.installedApps = {"docker-desktop"};
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::notInstalled());
  rig.monitor->startEngine();
  rig.loop.advance(121);
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::notInstalled());
  EXPECT_FALSE(rig.monitor->starting());
}

TEST(ContainerEngineMonitorTest, DemoModeImitatesActionsAndLeavesCleanly) {
  Rig rig;
  rig.monitor->setDemo(ContainerEngineMonitor::demoState(kList, Engine::running));
  EXPECT_EQ(rig.monitor->app()->name, "Docker Desktop");
  rig.monitor->refresh();
  EXPECT_FALSE(rig.looking());
  const auto web2 = rig.monitor->containers().front();
  rig.monitor->request(EngineContainerAction::stop, web2);
  EXPECT_TRUE(rig.monitor->actions().contains(web2.id));
  rig.loop.advance(1.1);
  EXPECT_EQ(rig.monitor->containers().front().state, State::running);
  rig.loop.advance(0.2);
  const auto& list = rig.monitor->containers();
  EXPECT_EQ(list[2].id, web2.id);  // re-sorted among the stopped ones
  EXPECT_EQ(list[2].state, State::exited);
  EXPECT_EQ(list[2].status, "Exited (0) Less than a second ago");
  EXPECT_TRUE(rig.monitor->actions().empty());
  EXPECT_TRUE(rig.performed().empty());

  rig.monitor->request(EngineContainerAction::restart, list[2]);
  rig.monitor->setDemo(std::nullopt);
  rig.loop.advance(2);
  EXPECT_TRUE(rig.monitor->containers().empty());
  EXPECT_EQ(rig.monitor->engine(), Engine::unknown);
  EXPECT_FALSE(rig.looking());  // nobody asks: no look

  rig.monitor->setDemo(ContainerEngineMonitor::demoState(kList, Engine::running));
  DemandToken w = rig.monitor->demand();
  EXPECT_FALSE(rig.looking());
  rig.monitor->setDemo(std::nullopt);
  EXPECT_TRUE(rig.looking());  // a consumer is waiting: look at once
}

TEST(ContainerEngineMonitorTest, RefreshRestartsThePace) {
  Rig rig;
  DemandToken w = rig.monitor->demand();
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::other));
  rig.loop.advance(10);
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::other));
  EXPECT_EQ(rig.monitor->service().lastRead(), 1010);
  rig.loop.advance(20);
  EXPECT_FALSE(rig.looking()) << "the next look is an interval after the refresh";
  rig.loop.advance(10);
  EXPECT_TRUE(rig.looking());
}

TEST(ContainerEngineMonitorTest, ActionsUseTheDiscoveredSocket) {
  Rig rig;
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::running("/d", ContainerEngineKind::other, kList, "/run/user/1/podman/podman.sock"));
  rig.monitor->request(EngineContainerAction::start, kList[1]);
  rig.actionEnds(std::nullopt);
  EXPECT_EQ(rig.performed(), (std::vector<std::string>{"start a1 /d /run/user/1/podman/podman.sock"}));
}

TEST(ContainerEngineMonitorTest, ResultsForAGoneMonitorAreDropped) {
  Rig rig;
  int notified = 0;
  auto sub = rig.monitor->observe([&] { ++notified; });
  rig.monitor->refresh();
  rig.scans.answer(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  ASSERT_TRUE(rig.loop.waitForPosted());
  rig.monitor.reset();
  rig.loop.runPending();  // the outcome finds no monitor and is dropped
  EXPECT_EQ(rig.scans.requests().size(), 1u);
  EXPECT_EQ(notified, 0);
}

}  // namespace
}  // namespace quorvale
