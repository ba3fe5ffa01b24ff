#include <gtest/gtest.h>

#include <map>

#include "QuorvaleKit/github/GitHubPullsMonitor.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/kit/github/FakeGh.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The fields of the monitor's state, counted each time one changes.
enum class Field { state, reviews, mine, reviewTotal, mineTotal, login, partial, checked, refreshing };

std::vector<Field> changed(const GitHubPulls& before, const GitHubPulls& after) {
  std::vector<Field> out;
  if (before.account != after.account) out.push_back(Field::state);
  if (before.reviews != after.reviews) out.push_back(Field::reviews);
  if (before.mine != after.mine) out.push_back(Field::mine);
  if (before.reviewTotal != after.reviewTotal) out.push_back(Field::reviewTotal);
  if (before.mineTotal != after.mineTotal) out.push_back(Field::mineTotal);
  if (before.login != after.login) out.push_back(Field::login);
  if (before.partial != after.partial) out.push_back(Field::partial);
  if (before.checked != after.checked) out.push_back(Field::checked);
  if (before.refreshing != after.refreshing) out.push_back(Field::refreshing);
  return out;
}

GitHubPullRequest pr(int number) {
  return GitHubPullRequest{"https://github.com/o/r/pull/" + std::to_string(number),
                           number,
                           "title",
                           "o/r",
                           std::nullopt,
                           100.0 * number,
                           false,
                           GitHubPullRequest::Checks::none,
                           std::nullopt};
}

GitHubPullsReading ready(std::vector<int> reviews, bool partial = false) {
  std::vector<GitHubPullRequest> list;
  for (int n : reviews) list.push_back(pr(n));
  return GitHubPullsReading(GitHubAccountState::ready(), "octocat", list, {pr(99)}, 30, std::nullopt, partial);
}

// Reads wait on the monitor's worker until the test answers them; every published field that changed is
// counted.
struct Rig {
  test::ManualMainLoop loop{1000};
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  test::PretendReads<int, GitHubPullsReading> reads;
  std::vector<std::string> opened;
  std::map<Field, int> published;
  GitHubPulls shown;
  std::unique_ptr<GitHubPullsMonitor> monitor;
  Subscription subscription;

  Rig() {
    GitHubPullsMonitor::Services s;
    s.read = [read = reads.reader(GitHubPullsReading::empty(GitHubAccountState::offline()))] { return read(0); };
    s.openURL = [this](const std::string& url) { opened.push_back(url); };
    monitor = std::make_unique<GitHubPullsMonitor>(loop, activity, s);
    subscription = monitor->observe([this](const GitHubPulls& now) {
      for (Field f : changed(std::exchange(shown, now), now)) ++published[f];
    });
  }
  ~Rig() { reads.close(); }
  void finishWith(GitHubPullsReading reading) {
    reads.answer(std::move(reading));
    test::landRead(loop, monitor->service());
  }
  bool reading() const { return monitor->service().isReading(); }
  std::map<Field, int> take() { return std::exchange(published, {}); }
};

TEST(GitHubPullsMonitorTest, DemandLooksAtOnceAndThenEveryInterval) {
  Rig rig;
  DemandToken a = rig.monitor->demand();
  DemandToken b = rig.monitor->demand();
  ASSERT_TRUE(rig.reading());
  EXPECT_TRUE(rig.monitor->refreshing());
  rig.monitor->refreshNow();  // a read is under way: dropped
  EXPECT_EQ(rig.monitor->service().readsStarted(), 1);
  rig.finishWith(ready({1, 2}));
  EXPECT_FALSE(rig.monitor->refreshing());
  EXPECT_EQ(rig.monitor->account(), GitHubAccountState::ready());
  EXPECT_EQ(rig.monitor->reviews().size(), 2u);
  EXPECT_EQ(rig.monitor->reviewTotal(), 30);
  EXPECT_EQ(rig.monitor->mineTotal(), 1);
  EXPECT_EQ(rig.monitor->login(), "octocat");
  EXPECT_EQ(rig.monitor->checked(), 1000.0);

  a.reset();
  rig.loop.advance(GitHubPullsMonitor::interval);
  EXPECT_TRUE(rig.reading()) << "one token still wants data";
  EXPECT_EQ(rig.monitor->service().readsStarted(), 2);
  rig.finishWith(ready({1, 2}));
  b.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.monitor->service().nextRead().has_value());
  rig.loop.advance(10 * GitHubPullsMonitor::interval);
  EXPECT_FALSE(rig.reading());
  EXPECT_EQ(rig.monitor->reviews().size(), 2u) << "published values stay";
}

TEST(GitHubPullsMonitorTest, PublishesOnlyWhatChanged) {
  Rig rig;
  rig.monitor->refreshNow();
  rig.finishWith(ready({1, 2}, true));
  rig.take();

  // The same answer again: only the time of the check (and the busy flag) is told.
  rig.loop.advance(5);
  rig.monitor->refreshNow();
  rig.finishWith(ready({1, 2}, true));
  EXPECT_EQ(rig.take(), (std::map<Field, int>{{Field::checked, 1}, {Field::refreshing, 2}}));
  EXPECT_EQ(rig.monitor->checked(), 1005.0);

  // Offline keeps everything shown and polls faster; the next good reading restores the pace.
  DemandToken w = rig.monitor->demand();
  rig.monitor->refreshNow();
  rig.finishWith(GitHubPullsReading::empty(GitHubAccountState::offline()));
  EXPECT_EQ(rig.take(), (std::map<Field, int>{{Field::state, 1}, {Field::refreshing, 2}}));
  EXPECT_EQ(rig.monitor->reviews().size(), 2u);
  EXPECT_TRUE(rig.monitor->partial());
  EXPECT_EQ(rig.monitor->checked(), 1005.0);
  EXPECT_EQ(rig.monitor->service().wait(), GitHubPullsMonitor::offlineInterval);
  rig.loop.advance(GitHubPullsMonitor::offlineInterval);
  rig.finishWith(ready({3}));
  EXPECT_EQ(rig.monitor->service().wait(), GitHubPullsMonitor::interval);
  EXPECT_FALSE(rig.monitor->partial());

  // Signed out clears lists, totals, login and the time, but not the partial flag; repeated, it changes
  // nothing and tells nothing.
  rig.monitor->refreshNow();
  rig.finishWith(ready({3}, true));
  for (int i = 0; i < 2; ++i) {
    rig.take();
    rig.monitor->refreshNow();
    rig.finishWith(GitHubPullsReading::empty(GitHubAccountState::signedOut()));
    auto told = rig.take();
    EXPECT_EQ(told[Field::state], i == 0 ? 1 : 0);
    for (Field f : {Field::reviews, Field::mine, Field::reviewTotal, Field::mineTotal, Field::login, Field::checked})
      EXPECT_EQ(told[f], i == 0 ? 1 : 0) << static_cast<int>(f);
    EXPECT_EQ(told[Field::partial], 0);
    EXPECT_TRUE(rig.monitor->reviews().empty());
    EXPECT_EQ(rig.monitor->reviewTotal(), 0);
    EXPECT_FALSE(rig.monitor->login().has_value());
    EXPECT_FALSE(rig.monitor->checked().has_value());
    EXPECT_TRUE(rig.monitor->partial());
  }

  // A different failure message is a new state; the same one is not.
  rig.monitor->refreshNow();
  rig.finishWith(GitHubPullsReading::empty(GitHubAccountState::failed("a")));
  rig.monitor->refreshNow();
  rig.finishWith(GitHubPullsReading::empty(GitHubAccountState::failed("a")));
  rig.monitor->refreshNow();
  rig.finishWith(GitHubPullsReading::empty(GitHubAccountState::failed("b")));
  EXPECT_EQ(rig.take()[Field::state], 2);
}

TEST(GitHubPullsMonitorTest, OpeningPagesReadsOnceAMinuteAfterTheLast) {
  Rig rig;
  DemandToken w = rig.monitor->demand();
  rig.finishWith(ready({1}));
  rig.monitor->open("https://github.com/o/r/pull/1");
  rig.loop.advance(5);
  rig.monitor->open("https://github.com/o/r/pull/2");
  rig.loop.advance(5);
  rig.monitor->openAddress("not an address");
  rig.monitor->openAddress("-n");
  EXPECT_EQ(rig.opened, (std::vector<std::string>{"https://github.com/o/r/pull/1", "https://github.com/o/r/pull/2"}));
  rig.loop.advance(GitHubPullsMonitor::refreshDelay - 1);
  EXPECT_FALSE(rig.reading());
  rig.loop.advance(1);
  ASSERT_TRUE(rig.reading());
  rig.finishWith(ready({1}));
  EXPECT_EQ(rig.monitor->service().lastRead(), 1070.0);

  // Without demand when the minute ends, nothing is read.
  w.reset();
  rig.monitor->openAddress("https://github.com/o/r/pull/3");
  EXPECT_EQ(rig.opened.back(), "https://github.com/o/r/pull/3");
  rig.loop.advance(2 * GitHubPullsMonitor::refreshDelay);
  EXPECT_FALSE(rig.reading());
}

TEST(GitHubPullsMonitorTest, DemoMode) {
  Rig rig;
  rig.monitor->refreshNow();
  rig.finishWith(ready({1, 2}));

  // A read under way when the demo starts is dropped when it arrives.
  rig.monitor->refreshNow();
  GitHubPullsReading demo = ready({7});
  rig.monitor->setDemo(rig.monitor->demoState(demo));
  EXPECT_TRUE(rig.monitor->isDemo());
  EXPECT_FALSE(rig.monitor->refreshing()) << "the demo is no read";
  EXPECT_EQ(rig.monitor->checked(), 1000.0);
  rig.monitor->setDemo(rig.monitor->demoState(demo, 50.0));
  EXPECT_EQ(rig.monitor->checked(), 50.0);
  rig.take();
  rig.finishWith(ready({1, 2}));
  EXPECT_TRUE(rig.take().empty());
  EXPECT_EQ(rig.monitor->reviews(), demo.reviews);

  // Reads do nothing in demo mode, though the pace notes the time.
  rig.loop.advance(3);
  rig.monitor->refreshNow();
  EXPECT_FALSE(rig.reading());
  EXPECT_FALSE(rig.monitor->refreshing());
  EXPECT_EQ(rig.monitor->service().lastRead(), 1003.0);

  // An offline demo reading keeps the lists shown.
  rig.monitor->setDemo(rig.monitor->demoState(GitHubPullsReading::empty(GitHubAccountState::offline())));
  EXPECT_EQ(rig.monitor->account(), GitHubAccountState::offline());
  EXPECT_EQ(rig.monitor->reviews(), demo.reviews);

  // Opening still works and still schedules a read, which does nothing.
  DemandToken a = rig.monitor->demand();
  rig.monitor->open("https://github.com/o/r/pull/7");
  rig.loop.advance(GitHubPullsMonitor::refreshDelay);
  EXPECT_FALSE(rig.reading());
  EXPECT_EQ(rig.opened.size(), 1u);

  // Leaving with demand: cleared, unknown, and a live read at once.
  DemandToken b = rig.monitor->demand();
  rig.monitor->setDemo(std::nullopt);
  EXPECT_FALSE(rig.monitor->isDemo());
  EXPECT_EQ(rig.monitor->account(), GitHubAccountState::unknown());
  EXPECT_TRUE(rig.monitor->reviews().empty());
  EXPECT_EQ(rig.monitor->mineTotal(), 0);
  EXPECT_FALSE(rig.monitor->login().has_value());
  EXPECT_FALSE(rig.monitor->checked().has_value());
  EXPECT_TRUE(rig.reading());
}

TEST(GitHubPullsMonitorTest, LeavingDemoWithoutDemandReadsNothing) {
  Rig rig;
  rig.monitor->setDemo(rig.monitor->demoState(ready({4})));
  rig.monitor->setDemo(std::nullopt);
  EXPECT_EQ(rig.monitor->account(), GitHubAccountState::unknown());
  EXPECT_TRUE(rig.monitor->reviews().empty());
  EXPECT_FALSE(rig.reading());
}

TEST(GitHubPullsMonitorTest, DemandEndingMidReadLowersTheBusyFlag) {
  Rig rig;
  DemandToken w = rig.monitor->demand();
  ASSERT_TRUE(rig.reading());
  ASSERT_TRUE(rig.monitor->refreshing());
  w.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.monitor->service().isRunning());
  EXPECT_FALSE(rig.monitor->refreshing()) << "the dropped read will bring nothing";

  // The dropped read's answer lands nothing; the next demand reads afresh and lands.
  rig.reads.answer(ready({7}));
  ASSERT_TRUE(rig.loop.waitForPosted());
  rig.loop.runPending();
  EXPECT_TRUE(rig.monitor->reviews().empty());
  EXPECT_FALSE(rig.monitor->refreshing());
  DemandToken again = rig.monitor->demand();
  ASSERT_TRUE(rig.reading());
  EXPECT_TRUE(rig.monitor->refreshing());
  rig.finishWith(ready({1, 2}));
  EXPECT_FALSE(rig.monitor->refreshing());
  EXPECT_EQ(rig.monitor->reviews().size(), 2u);
}

TEST(GitHubPullsMonitorTest, ResultArrivingAfterTheMonitorIsGoneIsDropped) {
  Rig rig;
  rig.monitor->refreshNow();
  rig.reads.answer(ready({1}));
  ASSERT_TRUE(rig.loop.waitForPosted());
  rig.monitor.reset();
  rig.loop.runPending();
  EXPECT_EQ(rig.take(), (std::map<Field, int>{{Field::refreshing, 1}})) << "only the start of the read was told";
}

TEST(GitHubPullsMonitorTest, ReadsThroughTheToolOnAWorkerThread) {
  test::FakeGh gh;
  gh.answer("", {test::fixture("pulls.json"), "", 0});
  test::ManualMainLoop loop;
  QuorvaleActivity activity(std::make_shared<ReportedActivitySource>(), loop);
  auto services = GitHubPullsMonitor::systemServices();
  services.read = [setup = gh.setup()] { return GitHubPullsReader::read(setup); };
  services.openURL = [](const std::string&) {};
  GitHubPullsMonitor monitor(loop, activity, services);
  DemandToken token = monitor.demand();
  test::landRead(loop, monitor.service());
  EXPECT_FALSE(monitor.refreshing());
  EXPECT_EQ(monitor.account(), GitHubAccountState::ready());
  EXPECT_EQ(monitor.reviews().size(), 3u);
  EXPECT_EQ(gh.calls().size(), 1u);
}

}  // namespace
}  // namespace quorvale
