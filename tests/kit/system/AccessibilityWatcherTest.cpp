#include <gtest/gtest.h>

#include "QuorvaleKit/system/AccessibilityWatcher.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Change = AccessibilityWatcher::Change;

struct Harness {
  test::ManualMainLoop loop{0.0};
  bool trusted = false;
  int checks = 0;
  std::shared_ptr<EventChannel> system = std::make_shared<EventChannel>();
  std::shared_ptr<EventChannel> app = std::make_shared<EventChannel>();
  std::unique_ptr<AccessibilityWatcher> watcher;
  std::vector<bool> changes;
  std::vector<bool> published;
  Subscription s1, s2;

  explicit Harness(bool initial) : trusted(initial) {
    AccessibilityWatcher::Options options;
    options.check = [this] {
      ++checks;
      return trusted;
    };
    options.systemCenter = system;
    options.appCenter = app;
    watcher = std::make_unique<AccessibilityWatcher>(loop, options);
    s1 = watcher->changes([this](bool v) { changes.push_back(v); });
    s2 = watcher->observeIsGranted([this](bool v) { published.push_back(v); });
  }
};

TEST(GrantWatch, ChangesOnlyWhenTheReadingMoves) {
  AccessibilityAccess::GrantWatch watch{false};
  EXPECT_EQ(watch.update(false), std::nullopt);
  EXPECT_EQ(watch.update(true), Change::granted);
  EXPECT_TRUE(watch.isGranted);
  EXPECT_EQ(watch.update(true), std::nullopt);
  EXPECT_EQ(watch.update(false), Change::revoked);
  EXPECT_EQ(AccessibilityAccess::rawValue(Change::granted), "granted");
  EXPECT_EQ(AccessibilityAccess::changeFromRaw("revoked"), Change::revoked);
  EXPECT_EQ(AccessibilityAccess::changeFromRaw("Granted"), std::nullopt);
}

TEST(AccessibilityWatcher, ReadsOnceAtCreationAndNothingMoreUntilStarted) {
  Harness h(true);
  EXPECT_EQ(h.checks, 1);
  EXPECT_TRUE(h.watcher->isGranted());
  h.system->send();
  h.app->send();
  h.loop.advance(10);
  EXPECT_EQ(h.checks, 1);
  EXPECT_FALSE(h.watcher->isWatching());
  EXPECT_FALSE(h.system->hasSubscribers());
}

TEST(AccessibilityWatcher, PollsEveryTwoSecondsWhileMissingAndStopsOnceGranted) {
  Harness h(false);
  h.watcher->startWatching();
  EXPECT_EQ(h.checks, 2);
  EXPECT_TRUE(h.watcher->isPolling());
  h.watcher->startWatching();  // a second start registers and reads nothing
  EXPECT_EQ(h.checks, 2);

  h.loop.advance(1.9);
  EXPECT_EQ(h.checks, 2);
  h.loop.advance(0.1);
  EXPECT_EQ(h.checks, 3);
  h.loop.advance(4.0);
  EXPECT_EQ(h.checks, 5);  // at 4 s and 6 s
  EXPECT_TRUE(h.changes.empty()) << "an unchanged reading sends nothing";
  EXPECT_TRUE(h.published.empty());

  h.trusted = true;
  h.loop.advance(2.0);
  EXPECT_EQ(h.changes, std::vector<bool>{true});
  EXPECT_EQ(h.published, std::vector<bool>{true});
  EXPECT_TRUE(h.watcher->isGranted());
  EXPECT_FALSE(h.watcher->isPolling());
  h.loop.advance(20.0);
  EXPECT_EQ(h.checks, 6) << "no poll once granted";
}

TEST(AccessibilityWatcher, PermissionChangeRereadsAtOnceThenAfterTheSettleDelays) {
  Harness h(true);
  h.watcher->startWatching();
  EXPECT_FALSE(h.watcher->isPolling());
  const int before = h.checks;
  h.system->send();
  EXPECT_EQ(h.checks, before + 1);
  h.loop.advance(0.49);
  EXPECT_EQ(h.checks, before + 1);
  h.loop.advance(0.01);
  EXPECT_EQ(h.checks, before + 2);
  // The value changes only before the third read: exactly one change.
  h.trusted = false;
  h.loop.advance(1.0);
  EXPECT_EQ(h.checks, before + 3);
  EXPECT_EQ(h.changes, std::vector<bool>{false});
  EXPECT_TRUE(h.watcher->isPolling()) << "a revocation re-arms the poll";
  h.app->send();  // activation rereads too
  EXPECT_EQ(h.checks, before + 4);
}

TEST(AccessibilityWatcher, RecheckReturnsTheChange) {
  Harness h(false);
  EXPECT_EQ(h.watcher->recheck(), std::nullopt);
  h.trusted = true;
  EXPECT_EQ(h.watcher->recheck(), Change::granted);
  EXPECT_EQ(h.watcher->recheck(), std::nullopt);
  h.trusted = false;
  EXPECT_EQ(h.watcher->recheck(), Change::revoked);
  EXPECT_EQ(h.changes, (std::vector<bool>{true, false}));
}

TEST(AccessibilityWatcher, StopUndoesEverythingButLetsScheduledSettleReadsRunOnce) {
  Harness h(false);
  h.watcher->stopWatching();  // not watching: nothing happens
  h.watcher->startWatching();
  h.trusted = true;
  h.system->send();  // read now, and at +0.5 s and +1.5 s
  EXPECT_FALSE(h.watcher->isPolling());
  h.trusted = false;
  h.watcher->stopWatching();
  EXPECT_FALSE(h.watcher->isWatching());
  EXPECT_FALSE(h.system->hasSubscribers());
  EXPECT_FALSE(h.app->hasSubscribers());
  const int before = h.checks;
  h.loop.advance(10.0);
  EXPECT_EQ(h.checks, before + 2) << "the two settle reads still run, once each";
  EXPECT_FALSE(h.watcher->isPolling()) << "and start no poll";
  EXPECT_EQ(h.loop.pendingTimers(), 0u);
  h.system->send();
  h.app->send();
  EXPECT_EQ(h.checks, before + 2);
}

TEST(AccessibilityWatcher, AReleasedWatcherIsNeverCalledBack) {
  Harness h(false);
  h.watcher->startWatching();
  h.system->send();
  const int before = h.checks;
  h.watcher.reset();
  h.loop.advance(10.0);  // settle reads and polls find nothing
  EXPECT_EQ(h.checks, before);
}

TEST(AccessibilityWatcher, AnObserverMayReleaseTheWatcherWhenToldOfAChange) {
  Harness h(false);
  h.watcher->startWatching();
  // The first observer lets the watcher go; the second is never told, and nothing is read afterwards.
  auto release = h.watcher->observeIsGranted([&h](bool) { h.watcher.reset(); });
  h.trusted = true;
  h.system->send();
  EXPECT_EQ(h.watcher, nullptr);
  EXPECT_TRUE(h.changes.empty());
  const int checks = h.checks;
  h.loop.advance(10.0);
  EXPECT_EQ(h.checks, checks);
}

}  // namespace
}  // namespace quorvale
