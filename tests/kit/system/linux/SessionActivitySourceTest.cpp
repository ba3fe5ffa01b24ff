#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <mutex>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/linux/ConsoleSession.h"
#include "QuorvaleKit/system/linux/SessionActivitySource.h"
#include "tests/support/PretendLogind.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using namespace SessionBusNames;
using enum ActivityPause;

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");

using Signal = test::BusSignal;
using test::LogindSessionRow;

Signal sleepSignal(bool sleeping) { return {true, login1Path, login1Manager, "PrepareForSleep", {sleeping}}; }
Signal sessionSignal(const char* name) { return {true, kSessionPath, login1Session, name, {}}; }
Signal sessionChanged(const char* property, bool value) {
  QVariantMap changed{{property, QVariant::fromValue(QDBusVariant(value))}};
  return {true, kSessionPath, properties, "PropertiesChanged", {login1Session, changed, QStringList{}}};
}
Signal screenSaver(bool gnome, bool active) {
  return gnome ? Signal{false, gnomeScreenSaverPath, gnomeScreenSaver, "ActiveChanged", {active}}
               : Signal{false, freedesktopScreenSaverPath, freedesktopScreenSaver, "ActiveChanged", {active}};
}
Signal powerSaveMode(int mode) {
  QVariantMap changed{{"PowerSaveMode", QVariant::fromValue(QDBusVariant(mode))}};
  return {false, displayConfigPath, properties, "PropertiesChanged", {displayConfig, changed, QStringList{}}};
}

class SessionActivitySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(buses.ok(), "dbus-daemon");
    test::qtApplication();
    ASSERT_TRUE(buses.open(QStringLiteral("client")));
    ASSERT_TRUE(logind.serve({buses.serviceSystem, buses.serviceSession}));
    ASSERT_TRUE(buses.serviceSystem.registerService(login1));
    ASSERT_TRUE(buses.serviceSession.registerService(freedesktopScreenSaver));
    ASSERT_TRUE(buses.serviceSession.registerService(gnomeScreenSaver));
    ASSERT_TRUE(buses.serviceSession.registerService(displayConfig));
  }

  void TearDown() override {
    monitor.reset();
    source.reset();
    logind.stop();
    buses.close();
  }

  void makeMonitor() {
    source = std::make_shared<SessionActivitySource>(buses.watcherSystem, buses.watcherSession);
    monitor = std::make_unique<QuorvaleActivity>(source, loop);
    pauseHandler = monitor->onPause([this] { ++pauseRuns; });
    wakeHandler = monitor->onWake([this] { ++wakeRuns; });
  }

  void genuine(const Signal& s) { ASSERT_TRUE(buses.sendGenuine(s)); }
  void forged(const Signal& s) { ASSERT_TRUE(buses.sendForged(s)); }

  bool settlesAt(const QuorvaleActivity::Pauses& expected) {
    test::spinUntil([&] { return monitor->pauses() == expected; }, 3.0);
    test::spinFor(0.05);  // anything more would arrive now
    return monitor->pauses() == expected;
  }

  test::SessionBuses buses;
  test::PretendLogind logind{kSessionPath};
  test::ManualMainLoop loop;
  std::shared_ptr<SessionActivitySource> source;
  std::unique_ptr<QuorvaleActivity> monitor;
  Subscription pauseHandler;
  Subscription wakeHandler;
  int pauseRuns = 0;
  int wakeRuns = 0;
};

TEST_F(SessionActivitySourceTest, SleepWakeAwayLockAndDisplaysMoveThePauses) {
  makeMonitor();
  ASSERT_TRUE(monitor->isActive());
  struct Step {
    Signal signal;
    QuorvaleActivity::Pauses after;
  };
  const std::vector<Step> steps{
      {sleepSignal(true), {asleep}},
      {sleepSignal(false), {}},
      {sessionChanged("Active", false), {away}},  // another user took the console
      {sessionChanged("Active", true), {}},
      {sessionSignal("Lock"), {locked}},
      {screenSaver(true, true), {locked, displaysAsleep}},
      {screenSaver(true, false), {locked}},
      {sessionSignal("Unlock"), {}},
      {sessionChanged("LockedHint", true), {locked}},
      {sessionChanged("LockedHint", false), {}},
      {screenSaver(false, true), {displaysAsleep}},
      {powerSaveMode(3), {displaysAsleep}},
      {screenSaver(false, false), {displaysAsleep}},  // the displays are still powered down
      {powerSaveMode(0), {}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    genuine(steps[i].signal);
    ASSERT_TRUE(settlesAt(steps[i].after)) << "after step " << i << " (" << steps[i].signal.name.toStdString() << ")";
  }
  // Five times the monitor went from active to paused and back: sleep, away, two locks, displays.
  EXPECT_EQ(pauseRuns, 5);
  EXPECT_EQ(wakeRuns, 5);
}

TEST_F(SessionActivitySourceTest, SignalsFromAnotherConnectionAreIgnored) {
  makeMonitor();
  forged(sleepSignal(true));
  forged(sessionSignal("Lock"));
  forged(sessionChanged("LockedHint", true));
  forged(sessionChanged("Active", false));
  forged(screenSaver(true, true));
  forged(screenSaver(false, true));
  forged(powerSaveMode(1));
  // A genuine signal sent after them marks the point where every forged one has arrived.
  genuine(sessionSignal("Lock"));
  EXPECT_TRUE(settlesAt({locked}));
  genuine(sessionSignal("Unlock"));
  EXPECT_TRUE(settlesAt({}));
  EXPECT_EQ(pauseRuns, 1);
}

TEST_F(SessionActivitySourceTest, ReadsOnlyTheFactsItIsGiven) {
  // The engine reads sleep and the lock; this source adds only what the engine does not read.
  source = std::make_shared<SessionActivitySource>(buses.watcherSystem, buses.watcherSession,
                                                   std::set<ActivityPause>{away, displaysAsleep});
  std::vector<std::pair<ActivityPause, bool>> told;
  auto subscription = source->observe([&](ActivityPause p, bool holds) { told.emplace_back(p, holds); });
  genuine(sleepSignal(true));
  genuine(sessionSignal("Lock"));
  genuine(sessionChanged("LockedHint", true));
  genuine(sessionChanged("Active", false));
  genuine(screenSaver(true, true));
  test::spinUntil([&] { return told.size() >= 2; }, 3.0);
  test::spinFor(0.05);
  EXPECT_EQ(told, (std::vector<std::pair<ActivityPause, bool>>{{away, true}, {displaysAsleep, true}}));
}

TEST_F(SessionActivitySourceTest, StartsLockedWhenTheSessionIsAndAsksAfresh) {
  struct Case {
    int lockedHint;
    int screenSaver;
    bool locked;
  };
  for (const auto& c :
       std::vector<Case>{{1, -1, true}, {0, 1, false}, {-1, 1, true}, {-1, 0, false}, {-1, -1, false}}) {
    logind.lockedHint = c.lockedHint;
    logind.screenSaverActive = c.screenSaver;
    SessionActivitySource s(buses.watcherSystem, buses.watcherSession);
    EXPECT_EQ(s.isScreenLocked(), c.locked) << c.lockedHint << " " << c.screenSaver;
  }
  logind.lockedHint = 1;
  makeMonitor();
  EXPECT_EQ(monitor->pauses(), QuorvaleActivity::Pauses{locked});
  EXPECT_EQ(pauseRuns, 0);
  genuine(sessionSignal("Unlock"));
  EXPECT_TRUE(settlesAt({}));
  EXPECT_EQ(wakeRuns, 1);
}

TEST_F(SessionActivitySourceTest, ConsoleSessionStartIsTheLatestLocalSeatedSessionOfTheUser) {
  const uint me = ::getuid();
  auto row = [](const char* id, uint uid, const char* seat) {
    return LogindSessionRow{id, uid, "someone", seat,
                            QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_%1").arg(id))};
  };
  const quint64 base = 1'800'000'000'000'000ULL;  // microseconds since 1970
  EXPECT_EQ(consoleSessionStart(buses.watcherSystem, me), std::nullopt);
  {
    std::lock_guard lock(logind.mutex);
    logind.sessions = {
        {row("1", me, "seat0"), base, false},
        {row("2", me, "seat0"), base + 5'500'000, false},      // a later login: this one counts
        {row("3", me, ""), base + 9'000'000, false},           // ssh: no seat
        {row("4", me, "seat0"), base + 8'000'000, true},       // remote
        {row("5", me + 1, "seat0"), base + 7'000'000, false},  // another user
        {row("6", me, "seat0"), 0, false},                     // start unknown
    };
  }
  const auto start = consoleSessionStart(buses.watcherSystem, me);
  ASSERT_TRUE(start);
  EXPECT_NEAR(*start, fromUnixSeconds(1'800'000'005.5), 1e-6);
}

}  // namespace
}  // namespace quorvale
