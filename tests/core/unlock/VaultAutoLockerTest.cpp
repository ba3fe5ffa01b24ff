#include <gtest/gtest.h>

#include "QuorvaleUnlockCore/unlock/VaultAutoLocker.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr Duration kWeek = 604800.0;

struct AutoLockerFixture : ::testing::Test {
  test::ManualMainLoop loop{10000.0};
  Vault vault{std::make_shared<test::InMemoryKeyStore>(), std::make_shared<test::AnsweringOwnerCheck>(),
              [] { return false; }, [this] { return loop.now(); }};
  std::optional<Duration> limit = kWeek;
  int limitAsked = 0;
  VaultAutoLocker locker{vault, loop, [this] {
                           ++limitAsked;
                           return limit;
                         }};

  void SetUp() override { ASSERT_TRUE(vault.unlock("test").get()); }
};

TEST_F(AutoLockerFixture, LocksAtExactlyTheLimitAndNotASecondBefore) {
  EXPECT_FALSE(locker.check(10000.0 + kWeek - 1));
  EXPECT_TRUE(vault.isUnlocked());
  EXPECT_TRUE(locker.check(10000.0 + kWeek));
  EXPECT_FALSE(vault.isUnlocked());
}

TEST_F(AutoLockerFixture, NeverLimitClockSetBackAndLockedVaultDoNothing) {
  limit.reset();
  EXPECT_FALSE(locker.check(10000.0 + 100 * kWeek));
  limit = kWeek;
  EXPECT_FALSE(locker.check(9000.0));
  EXPECT_TRUE(vault.isUnlocked());

  vault.lock();
  limitAsked = 0;
  EXPECT_FALSE(locker.check(10000.0 + 100 * kWeek));
  EXPECT_EQ(limitAsked, 0);
}

TEST_F(AutoLockerFixture, NotedActivityRestartsTheIdleTime) {
  loop.advance(kWeek - 10);
  vault.noteActivity();
  EXPECT_FALSE(locker.check(10000.0 + kWeek));
  EXPECT_TRUE(locker.check(10000.0 + 2 * kWeek - 10));
}

TEST_F(AutoLockerFixture, TimerChecksEveryIntervalUntilStopped) {
  limit = 1000.0;
  locker.start(300);
  EXPECT_TRUE(vault.isUnlocked());
  EXPECT_EQ(loop.pendingTimers(), 1U);
  loop.advance(900);
  EXPECT_TRUE(vault.isUnlocked());
  loop.advance(300);  // the tick at 1200 s finds 1200 s of idleness
  EXPECT_FALSE(vault.isUnlocked());
  EXPECT_EQ(loop.pendingTimers(), 1U);

  ASSERT_TRUE(vault.unlock("again").get());
  locker.stop();
  EXPECT_EQ(loop.pendingTimers(), 0U);
  limitAsked = 0;
  loop.advance(10 * 1000);
  EXPECT_TRUE(vault.isUnlocked());
  EXPECT_EQ(limitAsked, 0);
  EXPECT_TRUE(locker.check(loop.now()));  // explicit checks still work after stop
}

TEST_F(AutoLockerFixture, StartChecksAtOnceAndASecondStartChangesNothing) {
  limit = 50.0;
  loop.advance(60);
  locker.start(300);
  EXPECT_FALSE(vault.isUnlocked());  // locked before the first tick

  ASSERT_TRUE(vault.unlock("again").get());
  loop.advance(60);
  limitAsked = 0;
  locker.start(10);
  EXPECT_EQ(limitAsked, 0);
  EXPECT_TRUE(vault.isUnlocked());
  EXPECT_EQ(loop.pendingTimers(), 1U);
}

TEST_F(AutoLockerFixture, TickAfterTheLockerIsGoneDoesNothing) {
  auto shortLived = std::make_unique<VaultAutoLocker>(vault, loop, [] { return std::optional<Duration>(1.0); });
  shortLived->start(300);
  shortLived.reset();
  loop.advance(1000);
  EXPECT_EQ(loop.pendingTimers(), 0U);
}

}  // namespace
}  // namespace quorvale
