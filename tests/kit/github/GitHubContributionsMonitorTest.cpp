#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "QuorvaleKit/github/GitHubContributionsMonitor.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Field = GitHubContributionsMonitor::Field;

GitHubContributionsReading ready(std::int64_t total, std::optional<std::string> profile = "https://github.com/ada") {
  GitHubContributions c{"ada", std::move(profile), total, {{GitHubContributionDay{"2024-05-01", 3, 2, 1}}}};
  return {GitHubAccountState::ready(), c};
}

GitHubContributionsReading only(GitHubAccountState state) { return {std::move(state), std::nullopt}; }

struct Rig {
  test::ManualMainLoop loop{1000};
  ManualDevActivity activity;
  std::deque<std::function<void()>> jobs;
  GitHubContributionsReading next;
  int reads = 0;
  int looks = 0;
  std::vector<std::string> opened;
  std::map<Field, int> published;
  std::unique_ptr<GitHubContributionsMonitor> monitor;
  Subscription subscription;

  Rig() {
    GitHubContributionsMonitor::Services s;
    s.read = [this] {
      ++reads;
      return next;
    };
    s.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    s.openURL = [this](const std::string& url) { opened.push_back(url); };
    monitor = std::make_unique<GitHubContributionsMonitor>(loop, activity, s);
    monitor->onLook = [this] { ++looks; };
    subscription = monitor->observe([this](Field f) { ++published[f]; });
  }
  void finishWith(GitHubContributionsReading reading) {
    ASSERT_EQ(jobs.size(), 1u);
    next = std::move(reading);
    auto job = std::move(jobs.front());
    jobs.pop_front();
    job();
    loop.runPending();
  }
  std::map<Field, int> take() { return std::exchange(published, {}); }
};

TEST(GitHubContributionsMonitorTest, PollsWhileWantedAndSlowsBackAfterOffline) {
  Rig rig;
  rig.monitor->demand("a", true);
  rig.monitor->demand("b", true);
  EXPECT_TRUE(rig.monitor->looking());
  rig.monitor->refreshNow();  // under way: dropped
  EXPECT_EQ(rig.jobs.size(), 1u);
  rig.finishWith(ready(10));
  EXPECT_EQ(rig.looks, 1);
  EXPECT_EQ(rig.monitor->contributions()->total, 10);
  EXPECT_EQ(rig.monitor->checked(), 1000.0);

  // The same calendar again: only the time of the check is told.
  rig.take();
  rig.loop.advance(GitHubContributionsMonitor::interval);
  rig.finishWith(ready(10));
  EXPECT_EQ(rig.take(), (std::map<Field, int>{{Field::checked, 1}}));
  EXPECT_EQ(rig.monitor->checked(), 2800.0);

  // Offline keeps the calendar and its time, and polls every five minutes.
  for (int i = 0; i < 2; ++i) {
    rig.monitor->refreshNow();
    rig.finishWith(only(GitHubAccountState::offline()));
  }
  EXPECT_EQ(rig.take(), (std::map<Field, int>{{Field::state, 1}}));
  EXPECT_EQ(rig.monitor->contributions()->total, 10);
  EXPECT_EQ(rig.monitor->checked(), 2800.0);
  EXPECT_EQ(rig.monitor->poller()->interval(), GitHubContributionsMonitor::offlineInterval);
  rig.loop.advance(GitHubContributionsMonitor::offlineInterval);
  rig.finishWith(ready(11));
  EXPECT_EQ(rig.monitor->poller()->interval(), GitHubContributionsMonitor::interval);
  EXPECT_EQ(rig.looks, 5);

  rig.monitor->demand("a", false);
  EXPECT_TRUE(rig.monitor->poller()->hasTimer());
  rig.monitor->demand("b", false);
  EXPECT_FALSE(rig.monitor->poller()->hasTimer());
  rig.loop.advance(10 * GitHubContributionsMonitor::interval);
  EXPECT_TRUE(rig.jobs.empty());
  EXPECT_EQ(rig.monitor->contributions()->total, 11);
}

TEST(GitHubContributionsMonitorTest, SignedOutClearsEveryTime) {
  Rig rig;
  rig.monitor->refreshNow();
  rig.finishWith(ready(3));
  for (int i = 0; i < 2; ++i) {
    rig.take();
    rig.monitor->refreshNow();
    rig.finishWith(only(GitHubAccountState::signedOut()));
    auto told = rig.take();
    EXPECT_EQ(told[Field::state], i == 0 ? 1 : 0);
    EXPECT_EQ(told[Field::contributions], 1);
    EXPECT_EQ(told[Field::checked], 1);
    EXPECT_FALSE(rig.monitor->contributions().has_value());
    EXPECT_FALSE(rig.monitor->checked().has_value());
  }
}

TEST(GitHubContributionsMonitorTest, OpenProfile) {
  Rig rig;
  rig.monitor->openProfile();
  rig.monitor->refreshNow();
  rig.finishWith(ready(3, std::nullopt));
  rig.monitor->openProfile();
  rig.monitor->refreshNow();
  rig.finishWith(ready(3));
  rig.monitor->openProfile();
  EXPECT_EQ(rig.opened,
            (std::vector<std::string>{"https://github.com/", "https://github.com/", "https://github.com/ada"}));
  EXPECT_TRUE(rig.jobs.empty()) << "opening reads nothing";
  rig.monitor->showDemo(ready(5, "https://github.com/demo"));
  rig.monitor->openProfile();
  EXPECT_EQ(rig.opened.size(), 3u);
}

TEST(GitHubContributionsMonitorTest, DemoMode) {
  Rig rig;
  rig.monitor->demand("a", true);
  rig.monitor->demand("b", true);
  rig.finishWith(ready(3));
  rig.monitor->refreshNow();  // still under way when the demo starts

  rig.monitor->showDemo(ready(99));
  EXPECT_TRUE(rig.monitor->isDemo());
  EXPECT_EQ(rig.monitor->contributions()->total, 99);
  EXPECT_EQ(rig.monitor->checked(), 1000.0);
  EXPECT_EQ(rig.looks, 2);
  rig.monitor->showDemo(ready(99), 42.0);
  EXPECT_EQ(rig.monitor->checked(), 42.0);

  // The late live result: no longer looking, nothing published, no callback.
  rig.take();
  rig.finishWith(ready(3));
  EXPECT_FALSE(rig.monitor->looking());
  EXPECT_TRUE(rig.take().empty());
  EXPECT_EQ(rig.looks, 3);
  EXPECT_EQ(rig.monitor->contributions()->total, 99);

  // A look in demo mode only calls back.
  rig.monitor->refreshNow();
  EXPECT_TRUE(rig.jobs.empty());
  EXPECT_EQ(rig.looks, 4);
  EXPECT_EQ(rig.reads, 2);

  // Leaving: unknown, no calendar, and a live read at once.
  rig.monitor->showDemo(std::nullopt);
  EXPECT_FALSE(rig.monitor->isDemo());
  EXPECT_EQ(rig.monitor->state(), GitHubAccountState::unknown());
  EXPECT_FALSE(rig.monitor->contributions().has_value());
  EXPECT_FALSE(rig.monitor->checked().has_value());
  EXPECT_EQ(rig.jobs.size(), 1u);
  EXPECT_EQ(rig.looks, 5);
}

TEST(GitHubContributionsMonitorTest, ResultAfterTheMonitorIsGoneIsDropped) {
  Rig rig;
  rig.monitor->refreshNow();
  auto job = std::move(rig.jobs.front());
  rig.jobs.clear();
  rig.monitor.reset();
  job();
  rig.loop.runPending();
  EXPECT_EQ(rig.reads, 0);
  EXPECT_EQ(rig.looks, 0);
}

}  // namespace
}  // namespace quorvale
