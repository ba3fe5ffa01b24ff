#include <gtest/gtest.h>

#include <deque>

#include "QuorvaleKit/devtools/ContainerEngineMonitor.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Engine = ContainerEngineMonitor::Engine;
using State = EngineContainer::State;

EngineContainer box(std::string id, std::string name, State state) {
  return EngineContainer{std::move(id), std::move(name), "img", state, "", {}, std::nullopt};
}

// Background work waits in a queue until the test runs it, in any order it likes.
struct Rig {
  test::ManualMainLoop loop{1000};
  ManualDevActivity activity;
  std::deque<std::function<void()>> jobs;
  ContainerEngineScan nextScan;
  std::optional<std::string> nextError;
  std::vector<std::string> performed;
  std::set<std::string> installedApps;
  std::vector<std::pair<std::string, bool>> opened;
  int scans = 0;
  std::unique_ptr<ContainerEngineMonitor> monitor;

  Rig() {
    ContainerEngineMonitor::Services s;
    s.scan = [this] {
      ++scans;
      return nextScan;
    };
    s.perform = [this](EngineContainerAction a, const std::string& id, const std::string& cli,
                       const std::optional<std::string>& socket) {
      performed.push_back(std::string(actionText(a)) + " " + id + " " + cli + " " + socket.value_or("-"));
      return nextError;
    };
    s.findApplication = [this](const std::string& id) -> std::optional<std::string> {
      if (installedApps.contains(id)) return "/apps/" + id + ".desktop";
      return std::nullopt;
    };
    s.openApplication = [this](const ContainerEngineMonitor::App& app, bool activate) {
      opened.emplace_back(app.name, activate);
    };
    s.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    monitor = std::make_unique<ContainerEngineMonitor>(loop, activity, s);
  }
  // Runs the queued job at the index and applies what it posts.
  void runJob(std::size_t index = 0) {
    auto job = std::move(jobs.at(index));
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
    job();
    loop.runPending();
  }
  void scanWith(ContainerEngineScan scan) {
    nextScan = std::move(scan);
    runJob();
  }
};

const std::vector<EngineContainer> kList{box("b1", "web10", State::running), box("a1", "db", State::exited),
                                         box("c1", "web2", State::running)};

TEST(ContainerEngineMonitorTest, FirstDemandLooksAndPublishesTheSortedList) {
  Rig rig;
  int notified = 0;
  auto sub = rig.monitor->observe([&] { ++notified; });
  rig.monitor->demand("widget", true);
  ASSERT_EQ(rig.jobs.size(), 1u);
  EXPECT_EQ(rig.monitor->looksInFlight(), 1);
  rig.monitor->refresh();  // a look is in flight: nothing more
  EXPECT_EQ(rig.jobs.size(), 1u);
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  EXPECT_EQ(rig.monitor->engine(), Engine::running);
  std::vector<std::string> names;
  for (const auto& c : rig.monitor->containers()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"web2", "web10", "db"}));
  EXPECT_EQ(rig.monitor->runningContainers().size(), 2u);
  EXPECT_EQ(notified, 1);

  // An unchanged look tells nobody; the poller looks again after its interval.
  rig.loop.advance(ContainerEngineMonitor::kInterval);
  ASSERT_EQ(rig.jobs.size(), 1u);
  rig.runJob();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(rig.monitor->looksInFlight(), 0);
}

TEST(ContainerEngineMonitorTest, OlderOutcomesArrivingLateAreDropped) {
  Rig rig;
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  const auto target = rig.monitor->containers().front();

  rig.monitor->refresh();  // generation 2, held back
  rig.nextError = "Error response from daemon: container is stuck";
  rig.monitor->request(EngineContainerAction::stop, target);
  rig.monitor->request(EngineContainerAction::restart, target);  // one at a time
  EXPECT_EQ(rig.monitor->actions().at(target.id), EngineContainerAction::stop);
  ASSERT_EQ(rig.jobs.size(), 2u);
  rig.runJob(1);  // the action
  EXPECT_EQ(rig.performed, (std::vector<std::string>{"stop c1 /bin/docker -"}));
  EXPECT_EQ(rig.monitor->failures().at(target.id).shortText, "Container is stuck");
  ASSERT_EQ(rig.jobs.size(), 2u);                           // the held look and the one started by the finished action
  EXPECT_TRUE(rig.monitor->actions().contains(target.id));  // settling

  std::vector<EngineContainer> stopped{box("c1", "web2", State::exited)};
  rig.nextScan = ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, stopped);
  rig.runJob(1);  // generation 3 first
  EXPECT_EQ(rig.monitor->containers(), stopped);
  EXPECT_FALSE(rig.monitor->actions().contains(target.id));
  rig.nextScan = ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList);
  rig.runJob(0);  // generation 2 arrives late
  EXPECT_EQ(rig.monitor->containers(), stopped);
  EXPECT_EQ(rig.monitor->looksInFlight(), 0);
}

TEST(ContainerEngineMonitorTest, FailuresShowForEightSecondsEachOnItsOwn) {
  Rig rig;
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::running("/bin/docker", ContainerEngineKind::other, kList));
  const auto c = kList[0];
  rig.nextError = "";
  rig.monitor->request(EngineContainerAction::start, c);
  rig.runJob();  // fails at 1000
  rig.runJob();  // its look settles the action
  EXPECT_EQ(rig.monitor->failures().at(c.id).shortText, ContainerEngine::kFailureNoReason);
  rig.loop.advance(5);
  rig.nextError = "second";
  rig.monitor->request(EngineContainerAction::start, c);
  EXPECT_FALSE(rig.monitor->failures().contains(c.id));  // a new request clears the old failure
  rig.runJob();                                          // fails again at 1005
  rig.runJob();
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
  EXPECT_TRUE(rig.jobs.empty());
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
  rig.monitor->demand("w", true);
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::dockerDesktop));
  rig.monitor->startEngine();
  EXPECT_TRUE(rig.monitor->starting());
  EXPECT_EQ(rig.opened, (std::vector<std::pair<std::string, bool>>{{"Docker Desktop", false}}));
  EXPECT_EQ(rig.monitor->poller()->interval(), ContainerEngineMonitor::kStartingInterval);
  rig.loop.advance(3);
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::dockerDesktop));
  EXPECT_TRUE(rig.monitor->starting());
  rig.loop.advance(3);
  rig.scanWith(ContainerEngineScan::running("/d", ContainerEngineKind::dockerDesktop, {}));
  EXPECT_FALSE(rig.monitor->starting());
  EXPECT_EQ(rig.monitor->poller()->interval(), ContainerEngineMonitor::kInterval);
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
  rig.monitor->showDemo(kList, Engine::running);
  EXPECT_EQ(rig.monitor->app()->name, "Docker Desktop");
  rig.monitor->refresh();
  EXPECT_TRUE(rig.jobs.empty());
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
  EXPECT_TRUE(rig.performed.empty());

  rig.monitor->request(EngineContainerAction::restart, list[2]);
  rig.monitor->showDemo(std::nullopt, Engine::running);
  rig.loop.advance(2);
  EXPECT_TRUE(rig.monitor->containers().empty());
  EXPECT_EQ(rig.monitor->engine(), Engine::unknown);
  EXPECT_TRUE(rig.jobs.empty());  // nobody asks: no look

  rig.monitor->showDemo(kList, Engine::running);
  rig.monitor->demand("w", true);
  EXPECT_TRUE(rig.jobs.empty());
  rig.monitor->showDemo(std::nullopt, Engine::running);
  EXPECT_EQ(rig.jobs.size(), 1u);  // a consumer is waiting: look at once
}

TEST(ContainerEngineMonitorTest, RefreshLeavesThePollersScheduleAlone) {
  Rig rig;
  rig.monitor->demand("w", true);
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::other));
  rig.loop.advance(10);
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::stopped("/d", ContainerEngineKind::other));
  EXPECT_EQ(rig.monitor->poller()->lastLook(), 1000);
  rig.loop.advance(20);
  EXPECT_EQ(rig.jobs.size(), 1u);
}

TEST(ContainerEngineMonitorTest, ActionsUseTheDiscoveredSocket) {
  Rig rig;
  rig.monitor->refresh();
  rig.scanWith(ContainerEngineScan::running("/d", ContainerEngineKind::other, kList, "/run/user/1/podman/podman.sock"));
  rig.monitor->request(EngineContainerAction::start, kList[1]);
  rig.runJob();
  EXPECT_EQ(rig.performed, (std::vector<std::string>{"start a1 /d /run/user/1/podman/podman.sock"}));
}

TEST(ContainerEngineMonitorTest, ResultsForAGoneMonitorAreDropped) {
  Rig rig;
  rig.monitor->refresh();
  auto job = std::move(rig.jobs.front());
  rig.jobs.clear();
  rig.monitor.reset();
  job();
  rig.loop.runPending();  // the outcome finds no monitor and is dropped
  EXPECT_EQ(rig.scans, 1);
}

}  // namespace
}  // namespace quorvale
