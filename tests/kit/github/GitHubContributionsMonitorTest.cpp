#include <gtest/gtest.h>

#include <map>

#include "QuorvaleKit/github/GitHubContributionsMonitor.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The fields of the monitor's state, counted each time one changes.
enum class Field { state, contributions, checked };

std::vector<Field> changed(const GitHubContributionsShown& before, const GitHubContributionsShown& after) {
  std::vector<Field> out;
  if (before.account != after.account) out.push_back(Field::state);
  if (before.contributions != after.contributions) out.push_back(Field::contributions);
  if (before.checked != after.checked) out.push_back(Field::checked);
  return out;
}

GitHubContributionsReading ready(std::int64_t total, std::optional<std::string> profile = "https://github.com/ada") {
  GitHubContributions c{"ada", std::move(profile), total, {{GitHubContributionDay{"2024-05-01", 3, 2, 1}}}};
  return {GitHubAccountState::ready(), c};
}

GitHubContributionsReading only(GitHubAccountState state) { return {std::move(state), std::nullopt}; }

// Reads wait on the monitor's worker until the test answers them; every published field that changed is
// counted.
struct Rig {
  test::ManualMainLoop loop{1000};
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  test::PretendReads<int, GitHubContributionsReading> reads;
  int looks = 0;
  std::vector<std::string> opened;
  std::map<Field, int> published;
  GitHubContributionsShown shown;
  std::unique_ptr<GitHubContributionsMonitor> monitor;
  Subscription subscription;

  Rig() {
    GitHubContributionsMonitor::Services s;
    s.read = [read = reads.reader()] { return read(0); };
    s.openURL = [this](const std::string& url) { opened.push_back(url); };
    monitor = std::make_unique<GitHubContributionsMonitor>(loop, activity, s);
    monitor->onLook = [this] { ++looks; };
    subscription = monitor->observe([this](const GitHubContributionsShown& now) {
      for (Field f : changed(std::exchange(shown, now), now)) ++published[f];
    });
  }
  ~Rig() { reads.close(); }
  void finishWith(GitHubContributionsReading reading) {
    reads.answer(std::move(reading));
    test::landRead(loop, monitor->service());
  }
  bool reading() const { return monitor->service().isReading(); }
  std::size_t readCount() const { return reads.requests().size(); }
  std::map<Field, int> take() { return std::exchange(published, {}); }
};

TEST(GitHubContributionsMonitorTest, PollsWhileWantedAndSlowsBackAfterOffline) {
  Rig rig;
  DemandToken a = rig.monitor->demand();
  DemandToken b = rig.monitor->demand();
  EXPECT_TRUE(rig.monitor->looking());
  rig.monitor->refreshNow();  // under way: dropped
  EXPECT_EQ(rig.monitor->service().readsStarted(), 1);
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
  EXPECT_EQ(rig.monitor->service().wait(), GitHubContributionsMonitor::offlineInterval);
  rig.loop.advance(GitHubContributionsMonitor::offlineInterval);
  rig.finishWith(ready(11));
  EXPECT_EQ(rig.monitor->service().wait(), GitHubContributionsMonitor::interval);
  EXPECT_EQ(rig.looks, 5);

  a.reset();
  rig.loop.runPending();
  EXPECT_TRUE(rig.monitor->service().nextRead().has_value());
  b.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.monitor->service().nextRead().has_value());
  rig.loop.advance(10 * GitHubContributionsMonitor::interval);
  EXPECT_FALSE(rig.reading());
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
    EXPECT_EQ(told[Field::contributions], i == 0 ? 1 : 0);
    EXPECT_EQ(told[Field::checked], i == 0 ? 1 : 0);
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
  EXPECT_FALSE(rig.reading()) << "opening reads nothing";
  rig.monitor->setDemo(rig.monitor->demoState(ready(5, "https://github.com/demo")));
  rig.monitor->openProfile();
  EXPECT_EQ(rig.opened.size(), 3u);
}

TEST(GitHubContributionsMonitorTest, DemoMode) {
  Rig rig;
  DemandToken a = rig.monitor->demand();
  DemandToken b = rig.monitor->demand();
  rig.finishWith(ready(3));
  rig.monitor->refreshNow();  // still under way when the demo starts

  rig.monitor->setDemo(rig.monitor->demoState(ready(99)));
  EXPECT_TRUE(rig.monitor->isDemo());
  EXPECT_EQ(rig.monitor->contributions()->total, 99);
  EXPECT_EQ(rig.monitor->checked(), 1000.0);
  EXPECT_EQ(rig.looks, 2);
  rig.monitor->setDemo(rig.monitor->demoState(ready(99), 42.0));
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
  EXPECT_FALSE(rig.reading());
  EXPECT_EQ(rig.looks, 4);
  EXPECT_EQ(rig.readCount(), 2u);

  // Leaving: unknown, no calendar, and a live read at once.
  rig.monitor->setDemo(std::nullopt);
  EXPECT_FALSE(rig.monitor->isDemo());
  EXPECT_EQ(rig.monitor->account(), GitHubAccountState::unknown());
  EXPECT_FALSE(rig.monitor->contributions().has_value());
  EXPECT_FALSE(rig.monitor->checked().has_value());
  EXPECT_TRUE(rig.reading());
  EXPECT_EQ(rig.looks, 5);
}

TEST(GitHubContributionsMonitorTest, ResultAfterTheMonitorIsGoneIsDropped) {
  Rig rig;
  rig.monitor->refreshNow();
  rig.reads.answer(ready(3));
  ASSERT_TRUE(rig.loop.waitForPosted());
  rig.monitor.reset();
  rig.loop.runPending();
  EXPECT_TRUE(rig.take().empty());
  EXPECT_EQ(rig.looks, 0);
}

}  // namespace
}  // namespace quorvale
