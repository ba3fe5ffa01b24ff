#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "QuorvaleKit/github/GitHubActionsMonitor.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The fields of the monitor's state, counted each time one changes.
enum class Field { state, runs, repositories, recent, partial, checked, refreshing };

std::vector<Field> changed(const GitHubActionsShown& before, const GitHubActionsShown& after) {
  std::vector<Field> out;
  if (before.account != after.account) out.push_back(Field::state);
  if (before.runs != after.runs) out.push_back(Field::runs);
  if (before.repositories != after.repositories) out.push_back(Field::repositories);
  if (before.recent != after.recent) out.push_back(Field::recent);
  if (before.partial != after.partial) out.push_back(Field::partial);
  if (before.checked != after.checked) out.push_back(Field::checked);
  if (before.refreshing != after.refreshing) out.push_back(Field::refreshing);
  return out;
}
using Status = GitHubWorkflowRun::Status;
using Names = std::vector<std::string>;

GitHubWorkflowRun run(std::int64_t id, Status status) {
  return GitHubWorkflowRun{id,
                           "o/r",
                           "CI",
                           "t",
                           "main",
                           status,
                           "https://github.com/o/r/actions/runs/" + std::to_string(id),
                           10.0 * id,
                           10.0 * id,
                           std::nullopt};
}

GitHubActionsReading ready(Names repositories, std::vector<GitHubWorkflowRun> runs = {run(1, Status::passed)},
                           bool partial = false) {
  return GitHubActionsReading{GitHubAccountState::ready(), std::move(runs), std::move(repositories), partial};
}

struct Request {
  Names picked;
  std::optional<Names> found;
};

struct Rig {
  test::ManualMainLoop loop{1000};
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  test::PretendReads<Request, GitHubActionsReading> reads;
  std::vector<std::string> opened;
  std::map<Field, int> published;
  GitHubActionsShown shown;
  std::unique_ptr<GitHubActionsMonitor> monitor;
  Subscription subscription;

  Rig() {
    GitHubActionsMonitor::Services s;
    s.read = [read = reads.reader()](const Names& picked, const std::optional<Names>& found) {
      return read({picked, found});
    };
    s.openURL = [this](const std::string& url) { opened.push_back(url); };
    monitor = std::make_unique<GitHubActionsMonitor>(loop, activity, s);
    subscription = monitor->observe([this](const GitHubActionsShown& now) {
      for (Field f : changed(std::exchange(shown, now), now)) ++published[f];
    });
  }
  ~Rig() { reads.close(); }
  void finishWith(GitHubActionsReading reading) {
    reads.answer(std::move(reading));
    test::landRead(loop, monitor->service());
  }
  bool reading() const { return monitor->service().isReading(); }
  // What the read that landed last was asked; a read the landing started may have begun since.
  Request lastRequest() const {
    return reads.requests().at(static_cast<std::size_t>(monitor->service().readsLanded() - 1));
  }
  std::map<Field, int> take() { return std::exchange(published, {}); }
};

TEST(GitHubActionsMonitorTest, PaceFollowsTheRuns) {
  Rig rig;
  DemandToken a = rig.monitor->demand();
  DemandToken b = rig.monitor->demand();
  rig.monitor->refreshNow();  // under way: dropped
  rig.finishWith(ready({"o/r"}, {run(1, Status::running), run(2, Status::passed)}));
  EXPECT_TRUE(rig.monitor->hasActiveRuns());
  EXPECT_EQ(rig.monitor->service().wait(), GitHubActionsMonitor::activeInterval);
  rig.loop.advance(GitHubActionsMonitor::activeInterval);
  rig.finishWith(ready({"o/r"}, {run(2, Status::passed), run(3, Status::actionRequired)}));
  EXPECT_FALSE(rig.monitor->hasActiveRuns());
  EXPECT_EQ(rig.monitor->service().wait(), GitHubActionsMonitor::interval);

  // Offline keeps what is shown and polls every minute.
  rig.take();
  rig.loop.advance(GitHubActionsMonitor::interval);
  rig.finishWith({GitHubAccountState::offline(), {}, {}, false});
  EXPECT_EQ(rig.take(), (std::map<Field, int>{{Field::state, 1}, {Field::refreshing, 2}}));
  EXPECT_EQ(rig.monitor->runs().size(), 2u);
  EXPECT_EQ(rig.monitor->recent(), Names{"o/r"});
  EXPECT_EQ(rig.monitor->service().wait(), GitHubActionsMonitor::offlineInterval);

  a.reset();
  rig.loop.advance(GitHubActionsMonitor::offlineInterval);
  rig.finishWith(ready({"o/r"}, {run(4, Status::waiting)}));
  EXPECT_TRUE(rig.monitor->hasActiveRuns());
  b.reset();
  rig.loop.advance(1000);
  EXPECT_FALSE(rig.reading());
  EXPECT_EQ(rig.monitor->runs().size(), 1u);
}

TEST(GitHubActionsMonitorTest, ListingIsReusedForTenMinutes) {
  Rig rig;
  DemandToken w = rig.monitor->demand();
  rig.finishWith(ready({"o/a", "o/b"}));
  EXPECT_FALSE(rig.lastRequest().found.has_value());
  EXPECT_EQ(rig.monitor->recent(), (Names{"o/a", "o/b"}));

  // Reads within ten minutes reuse the listing and do not renew it; the first one after lists again.
  for (int i = 1; i <= 4; ++i) {
    rig.loop.advance(GitHubActionsMonitor::interval);
    rig.finishWith(ready({"o/a"}));
    EXPECT_EQ(rig.lastRequest().found.has_value(), i < 4) << i;
    if (i < 4) {
      EXPECT_EQ(*rig.lastRequest().found, (Names{"o/a", "o/b"}));
    }
    EXPECT_EQ(rig.monitor->recent(), (i < 4 ? Names{"o/a", "o/b"} : Names{"o/a"}));
  }
  EXPECT_EQ(rig.monitor->repositories(), Names{"o/a"});

  // Signed out forgets the listing, so the next read lists again.
  rig.monitor->refreshNow();
  rig.finishWith(ready({"o/c"}, {run(1, Status::passed)}, true));
  rig.monitor->refreshNow();
  rig.take();
  rig.finishWith({GitHubAccountState::signedOut(), {}, {}, false});
  EXPECT_TRUE(rig.monitor->runs().empty());
  EXPECT_TRUE(rig.monitor->recent().empty());
  EXPECT_FALSE(rig.monitor->partial());
  EXPECT_FALSE(rig.monitor->checked().has_value());
  auto told = rig.take();
  for (Field f : {Field::runs, Field::repositories, Field::recent, Field::partial, Field::checked})
    EXPECT_EQ(told[f], 1);
  rig.monitor->refreshNow();
  rig.finishWith(ready({"o/c"}));
  EXPECT_FALSE(rig.lastRequest().found.has_value());
}

TEST(GitHubActionsMonitorTest, PickedRepositories) {
  Rig rig;
  rig.monitor->setPicked({"o/x"});  // no demand: nothing read
  EXPECT_FALSE(rig.reading());
  DemandToken w = rig.monitor->demand();
  rig.finishWith(ready({"o/x"}));
  EXPECT_EQ(rig.lastRequest().picked, Names{"o/x"});
  EXPECT_FALSE(rig.lastRequest().found.has_value());
  EXPECT_TRUE(rig.monitor->recent().empty()) << "a read of picked names is no listing";

  rig.monitor->setPicked({"o/x", "o/y"});
  EXPECT_TRUE(rig.reading());
  EXPECT_EQ(rig.monitor->service().readsStarted(), 2);
  // Changed again while that read is under way: its result is shown, then a new read starts.
  rig.monitor->setPicked({"o/z"});
  EXPECT_EQ(rig.monitor->service().readsStarted(), 2);
  rig.finishWith(ready({"o/x", "o/y"}));
  EXPECT_EQ(rig.lastRequest().picked, (Names{"o/x", "o/y"}));
  EXPECT_EQ(rig.monitor->repositories(), (Names{"o/x", "o/y"}));
  rig.finishWith(ready({"o/z"}));
  EXPECT_EQ(rig.lastRequest().picked, Names{"o/z"});
  EXPECT_FALSE(rig.reading());

  rig.monitor->setPicked({"o/z"});
  EXPECT_FALSE(rig.reading());

  // Only invalid names: the reader lists, but that is not taken as a fresh listing.
  rig.monitor->setPicked({"bad name"});
  rig.finishWith(ready({"o/listed"}));
  EXPECT_TRUE(rig.monitor->recent().empty());
}

TEST(GitHubActionsMonitorTest, OpeningARunReadsTwentySecondsAfterTheLast) {
  Rig rig;
  DemandToken w = rig.monitor->demand();
  rig.finishWith(ready({"o/r"}));
  for (int i = 0; i < 3; ++i) {
    rig.monitor->open(run(i, Status::passed));
    rig.loop.advance(5);
  }
  EXPECT_EQ(rig.opened.size(), 3u);
  EXPECT_EQ(rig.opened[2], "https://github.com/o/r/actions/runs/2");
  rig.loop.advance(GitHubActionsMonitor::refreshDelay - 5 - 1);
  EXPECT_FALSE(rig.reading());
  rig.loop.advance(1);
  ASSERT_TRUE(rig.reading());
  EXPECT_EQ(rig.monitor->service().lastRead(), 1030.0);
  rig.finishWith(ready({"o/r"}));

  w.reset();
  rig.monitor->open(run(5, Status::passed));
  rig.loop.advance(GitHubActionsMonitor::refreshDelay);
  EXPECT_FALSE(rig.reading());
}

TEST(GitHubActionsMonitorTest, DemandEndingMidReadLowersTheBusyFlag) {
  Rig rig;
  DemandToken w = rig.monitor->demand();
  ASSERT_TRUE(rig.reading());
  ASSERT_TRUE(rig.monitor->refreshing());
  w.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.monitor->service().isRunning());
  EXPECT_FALSE(rig.monitor->refreshing()) << "the dropped read will bring nothing";

  rig.reads.answer(ready({"o/a"}));
  ASSERT_TRUE(rig.loop.waitForPosted());
  rig.loop.runPending();
  EXPECT_TRUE(rig.monitor->runs().empty()) << "the dropped read lands nothing";
  DemandToken again = rig.monitor->demand();
  ASSERT_TRUE(rig.reading());
  EXPECT_TRUE(rig.monitor->refreshing());
  rig.finishWith(ready({"o/a"}));
  EXPECT_FALSE(rig.monitor->refreshing());
  EXPECT_EQ(rig.monitor->runs().size(), 1u);
}

TEST(GitHubActionsMonitorTest, DemoMode) {
  Rig rig;
  DemandToken a = rig.monitor->demand();
  DemandToken b = rig.monitor->demand();
  rig.finishWith(ready({"o/live"}));
  rig.monitor->refreshNow();  // still under way when the demo starts

  rig.monitor->setDemo(rig.monitor->demoState(ready({"d/1", "d/2"}, {run(9, Status::running)}), {"d/1", "d/2", "d/3"}));
  EXPECT_TRUE(rig.monitor->isDemo());
  EXPECT_FALSE(rig.monitor->refreshing()) << "the demo is no read";
  EXPECT_EQ(rig.monitor->runs().size(), 1u);
  EXPECT_EQ(rig.monitor->repositories(), (Names{"d/1", "d/2"}));
  EXPECT_EQ(rig.monitor->recent(), (Names{"d/1", "d/2", "d/3"}));
  EXPECT_EQ(rig.monitor->checked(), 1000.0);
  rig.take();
  rig.finishWith(ready({"o/live"}));
  EXPECT_TRUE(rig.take().empty());

  rig.monitor->refreshNow();
  EXPECT_FALSE(rig.reading());
  EXPECT_FALSE(rig.monitor->refreshing());

  rig.monitor->setDemo(
      rig.monitor->demoState(GitHubActionsReading{GitHubAccountState::signedOut(), {}, {}, false}, {"s/1"}));
  EXPECT_TRUE(rig.monitor->runs().empty());
  EXPECT_EQ(rig.monitor->recent(), Names{"s/1"});

  rig.monitor->setDemo(std::nullopt);
  EXPECT_FALSE(rig.monitor->isDemo());
  EXPECT_EQ(rig.monitor->account(), GitHubAccountState::unknown());
  EXPECT_TRUE(rig.monitor->recent().empty());
  EXPECT_FALSE(rig.monitor->checked().has_value());
  rig.finishWith(ready({"o/live"}));
  EXPECT_FALSE(rig.lastRequest().found.has_value()) << "the listing was dropped";
}

}  // namespace
}  // namespace quorvale
