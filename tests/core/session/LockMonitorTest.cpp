#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QTimer>
#include <algorithm>
#include <future>
#include <set>
#include <vector>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/linux/DBusSignalRelay.h"
#include "QuorvaleUnlockCore/session/LockMonitor.h"
#include "tests/support/MainThreadBus.h"
#include "tests/support/PretendLogind.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");

using Signal = test::BusSignal;

Signal sessionSignal(const char* name) { return {true, kSessionPath, SessionBusNames::login1Session, name, {}}; }
Signal lockedHintChanged(std::optional<bool> hint) {
  QVariantMap changed;
  if (hint) changed["LockedHint"] = QVariant::fromValue(QDBusVariant(*hint));
  changed["IdleHint"] = QVariant::fromValue(QDBusVariant(false));
  return {true,
          kSessionPath,
          SessionBusNames::properties,
          "PropertiesChanged",
          {SessionBusNames::login1Session, changed, QStringList{}}};
}
Signal prepareForSleep(bool sleeping) {
  return {true, SessionBusNames::login1Path, SessionBusNames::login1Manager, "PrepareForSleep", {sleeping}};
}
Signal activeChanged(const QString& service, const QString& path, bool active) {
  return {false, path, service, "ActiveChanged", {active}};
}
Signal wakeUpScreen() {
  return {false, SessionBusNames::gnomeScreenSaverPath, SessionBusNames::gnomeScreenSaver, "WakeUpScreen", {}};
}

const QString kMarkerInterface = QStringLiteral("app.kelpmarrows.test.Marker");

// The markers that reached the monitor's connections. A connection's signals arrive in the order sent,
// but the two buses' in any order, and late on a loaded machine: a marker from a connection tells that
// everything it sent before has arrived and been acted on (or dropped).
class MarkersSeen final : public DBusSignalSink {
 public:
  std::set<int> ids;
  void dbusSignal(const QDBusMessage& message) override {
    if (!message.arguments().isEmpty()) ids.insert(message.arguments().first().toInt());
  }
};

class LockMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(buses.ok(), "dbus-daemon");
    test::qtApplication();
    ASSERT_TRUE(buses.open(QStringLiteral("monitor")));
    for (auto* monitored : {&buses.watcherSystem, &buses.watcherSession}) {
      ASSERT_TRUE(monitored->connect(QString(), QString(), kMarkerInterface, QStringLiteral("Passed"), &markerRelay,
                                     SLOT(relay(QDBusMessage))));
    }

    ASSERT_TRUE(fake.serve({buses.serviceSystem, buses.serviceSession}));
    ASSERT_TRUE(buses.serviceSystem.registerService(SessionBusNames::login1));
    ASSERT_TRUE(buses.serviceSession.registerService(SessionBusNames::freedesktopScreenSaver));
    ASSERT_TRUE(buses.serviceSession.registerService(SessionBusNames::gnomeScreenSaver));

    monitor = std::make_unique<LockMonitor>(buses.watcherSystem, buses.watcherSession);
    monitor->onEvent = [this](LockEvent e) { events.push_back(e); };
  }

  void TearDown() override {
    monitor.reset();
    fake.stop();
    buses.close();
  }

  void sendGenuine(const Signal& s) { ASSERT_TRUE(buses.sendGenuine(s)); }
  void sendForged(const Signal& s) { ASSERT_TRUE(buses.sendForged(s)); }

  // Whether every signal the senders (the genuine services when none) sent so far has reached the monitor.
  bool settle(std::vector<QDBusConnection*> senders = {}) {
    if (senders.empty()) senders = {&buses.serviceSystem, &buses.serviceSession};
    std::vector<int> sent;
    for (auto* sender : senders) {
      sent.push_back(++markersSent);
      if (!test::sendSignal(*sender, {true, QStringLiteral("/marker"), kMarkerInterface, "Passed", {sent.back()}}))
        return false;
    }
    return test::spinUntil(
        [&] { return std::all_of(sent.begin(), sent.end(), [&](int id) { return markersSeen.ids.contains(id); }); },
        30);
  }

  // Waits for `count` events, then until everything sent has arrived, so that one too many shows.
  bool waitForEvents(std::size_t count) {
    const bool reached = test::spinUntil([&] { return events.size() >= count; }, 30);
    return settle() && reached;
  }

  test::SessionBuses buses;
  test::PretendLogind fake{kSessionPath};
  std::unique_ptr<LockMonitor> monitor;
  std::vector<LockEvent> events;
  MarkersSeen markersSeen;
  DBusSignalRelay markerRelay{&markersSeen};
  int markersSent = 0;
};

using enum LockEvent;

TEST_F(LockMonitorTest, EachSourceSignalGivesItsEvents) {
  monitor->start();
  struct Step {
    Signal signal;
    std::vector<LockEvent> expected;
    bool sleepingAfter;
  };
  const std::vector<Step> steps{
      {sessionSignal("Lock"), {screenLocked}, false},
      // A request passed on to the locker, which may ignore it: the flag it clears is the end.
      {sessionSignal("Unlock"), {}, false},
      {lockedHintChanged(false), {screenUnlocked}, false},
      {lockedHintChanged(true), {screenLocked}, false},
      {lockedHintChanged(std::nullopt), {}, false},  // only IdleHint moved
      {lockedHintChanged(false), {screenUnlocked}, false},
      {prepareForSleep(true), {willSleep}, true},
      {wakeUpScreen(), {wake}, true},  // the screen waking leaves sleep as it is
      {prepareForSleep(false), {wake}, false},
      {activeChanged(SessionBusNames::freedesktopScreenSaver, SessionBusNames::freedesktopScreenSaverPath, true),
       {screenLocked},
       false},
      {activeChanged(SessionBusNames::freedesktopScreenSaver, SessionBusNames::freedesktopScreenSaverPath, false),
       {screenUnlocked},
       false},
      {activeChanged(SessionBusNames::gnomeScreenSaver, SessionBusNames::gnomeScreenSaverPath, true),
       {screenLocked},
       false},
      {activeChanged(SessionBusNames::gnomeScreenSaver, SessionBusNames::gnomeScreenSaverPath, false),
       {screenUnlocked},
       false},
  };
  std::vector<LockEvent> expected;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    sendGenuine(steps[i].signal);
    expected.insert(expected.end(), steps[i].expected.begin(), steps[i].expected.end());
    EXPECT_TRUE(waitForEvents(expected.size()));
    ASSERT_EQ(events, expected) << "after step " << i << " (" << steps[i].signal.name.toStdString() << ")";
    EXPECT_EQ(monitor->isSleeping(), steps[i].sleepingAfter) << "after step " << i;
  }
  EXPECT_EQ(monitor->lastEvent(), screenUnlocked);
}

TEST_F(LockMonitorTest, OneLockIsOneEventHoweverManySourcesTellOfIt) {
  monitor->start();
  const Signal screenSaverOn =
      activeChanged(SessionBusNames::freedesktopScreenSaver, SessionBusNames::freedesktopScreenSaverPath, true);
  const Signal screenSaverOff =
      activeChanged(SessionBusNames::freedesktopScreenSaver, SessionBusNames::freedesktopScreenSaverPath, false);
  for (int round = 0; round < 2; ++round) {
    // The lock's signals come on both buses: all of them are in before the unlock's, and those before the
    // next round's.
    for (const auto& s : {sessionSignal("Lock"), lockedHintChanged(true), screenSaverOn}) sendGenuine(s);
    ASSERT_TRUE(settle());
    sendGenuine(prepareForSleep(true));
    for (const auto& s : {screenSaverOff, sessionSignal("Unlock"), lockedHintChanged(false)}) sendGenuine(s);
    ASSERT_TRUE(settle());
    sendGenuine(prepareForSleep(false));
  }
  EXPECT_TRUE(waitForEvents(8));
  EXPECT_EQ(events, (std::vector<LockEvent>{screenLocked, willSleep, screenUnlocked, wake, screenLocked, willSleep,
                                            screenUnlocked, wake}));
}

TEST_F(LockMonitorTest, StartTwiceSubscribesOnceAndStopSilences) {
  monitor->start();
  monitor->start();
  sendGenuine(sessionSignal("Lock"));
  sendGenuine(prepareForSleep(true));
  EXPECT_TRUE(waitForEvents(2));
  EXPECT_EQ(events, (std::vector<LockEvent>{screenLocked, willSleep}));

  monitor->stop();
  EXPECT_FALSE(monitor->isObserving());
  sendGenuine(sessionSignal("Unlock"));
  sendGenuine(prepareForSleep(false));
  sendGenuine(activeChanged(SessionBusNames::gnomeScreenSaver, SessionBusNames::gnomeScreenSaverPath, false));
  sendGenuine(wakeUpScreen());
  // All of them reach the stopped monitor before it starts again; a late one would count after the start.
  ASSERT_TRUE(settle());
  EXPECT_EQ(events.size(), 2u);
  EXPECT_TRUE(monitor->isSleeping());  // nothing moved it while stopped

  monitor->start();
  sendGenuine(lockedHintChanged(false));
  EXPECT_TRUE(waitForEvents(3));
  EXPECT_EQ(events, (std::vector<LockEvent>{screenLocked, willSleep, screenUnlocked}));
}

TEST_F(LockMonitorTest, SignalsForgedByAnotherClientAreIgnored) {
  monitor->start();
  sendForged(sessionSignal("Lock"));
  sendForged(lockedHintChanged(true));
  sendForged(prepareForSleep(true));
  sendForged(activeChanged(SessionBusNames::freedesktopScreenSaver, SessionBusNames::freedesktopScreenSaverPath, true));
  sendForged(activeChanged(SessionBusNames::gnomeScreenSaver, SessionBusNames::gnomeScreenSaverPath, true));
  sendForged(wakeUpScreen());
  // Each forger's own marker: another connection's signals may overtake theirs.
  ASSERT_TRUE(settle({&buses.forgerSystem, &buses.forgerSession}));
  sendGenuine(lockedHintChanged(false));
  EXPECT_TRUE(waitForEvents(1));
  EXPECT_EQ(events, (std::vector<LockEvent>{screenUnlocked}));
  EXPECT_FALSE(monitor->isSleeping());
}

TEST_F(LockMonitorTest, ReaderAnswersFromAnyThread) {
  auto reader = std::make_shared<SessionLockReader>(buses.watcherSystem, buses.watcherSession);
  WindowServerLockState lockState(reader);
  struct Case {
    int lockedHint;
    bool active;
    int screenSaver;
    bool locked;
  };
  const std::vector<Case> cases{
      {0, true, -1, false}, {1, true, -1, true},   {1, false, -1, false},  // switched away
      {0, true, 1, false},  // a blanked screen saver is no lock while logind says unlocked
      {-1, true, 1, true},  // no LockedHint: the screen saver is the only witness
      {-1, true, 0, false}, {-1, true, -1, false},
  };
  for (const auto& c : cases) {
    fake.lockedHint = c.lockedHint;
    fake.active = c.active;
    fake.screenSaverActive = c.screenSaver;
    auto answer = std::async(std::launch::async, [&] { return lockState.isLocked(); });
    EXPECT_EQ(answer.get(), c.locked) << c.lockedHint << " " << c.active << " " << c.screenSaver;
  }
  fake.lockedHint = 1;
  fake.active = false;
  // The main thread is answered the last known properties while the reader asks afresh.
  ASSERT_TRUE(test::spinUntil([&] { return lockState.isOnConsole() == false; }, 30));
  EXPECT_FALSE(lockState.isLocked());
  EXPECT_TRUE(ScreenLock::isLocked(*reader));  // the screen is locked, on whichever console
}

// The coordinator reads the lock state on the main thread at every event: there the reader never
// waits, answers what it last knew, tells its observers when a fresh answer changes it, and takes a
// lock event from the monitor at once.
TEST_F(LockMonitorTest, TheMainThreadNeverWaitsForTheLockState) {
  test::NoBlockingOnMainThread noWaiting;
  QtMainLoop loop;
  fake.lockedHint = 0;
  fake.active = true;
  auto reader = std::make_shared<SessionLockReader>(buses.watcherSystem, buses.watcherSession, QString(), &loop);
  WindowServerLockState lockState(reader);
  int changes = 0;
  auto observation = reader->observe([&] { ++changes; });
  ASSERT_TRUE(test::spinUntil([&] { return changes >= 1; }, 30));
  const int answered = fake.sessionReads;
  EXPECT_EQ(reader->read(), (SessionLockProperties{false, true, std::nullopt}));
  // That read asked afresh. Its answer is made before the change, or on a loaded machine it could be the
  // new state, taken in before the next read.
  ASSERT_TRUE(test::spinUntil([&] { return fake.sessionReads > answered; }, 30));

  fake.lockedHint = 1;
  EXPECT_FALSE(lockState.isLocked());  // last known
  ASSERT_TRUE(test::spinUntil([&] { return changes >= 2; }, 30));
  EXPECT_TRUE(lockState.isLocked());

  // The monitor's word counts before any answer. Logind still says locked, and each event asks afresh: an
  // answer let through here could overtake the word (a loaded machine did so), so none is.
  fake.holdSessionReads(true);
  reader->noteEvent(LockEvent::screenUnlocked);
  EXPECT_FALSE(lockState.isLocked());
  reader->noteEvent(LockEvent::screenLocked);
  EXPECT_TRUE(lockState.isLocked());
  reader->noteEvent(LockEvent::willSleep);
  EXPECT_TRUE(lockState.isLocked());
  fake.holdSessionReads(false);
  test::spinFor(0.2);
}

// A logind and screen savers that take the question and never answer: reads on the main thread
// return at once and the loop keeps turning.
TEST(SessionLockReader, ServicesThatNeverAnswerDoNotStopTheLoop) {
  test::PrivateDBus systemBus, sessionBus;
  QUORVALE_REQUIRE(systemBus.ok() && sessionBus.ok(), "dbus-daemon");
  test::qtApplication();
  test::SilentPeer silent;
  {
    QDBusConnection serviceSystem =
        QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "silent-logind");
    QDBusConnection serviceSession =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "silent-savers");
    ASSERT_TRUE(serviceSystem.registerVirtualObject(kSessionPath, &silent));
    ASSERT_TRUE(serviceSystem.registerService(SessionBusNames::login1));
    ASSERT_TRUE(serviceSession.registerVirtualObject(SessionBusNames::freedesktopScreenSaverPath, &silent));
    ASSERT_TRUE(serviceSession.registerService(SessionBusNames::freedesktopScreenSaver));
    test::NoBlockingOnMainThread noWaiting;
    QtMainLoop loop;
    auto reader = std::make_shared<SessionLockReader>(
        QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "waiting-system"),
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "waiting-session"), kSessionPath,
        &loop);
    WindowServerLockState lockState(reader);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(lockState.isLocked());
    EXPECT_FALSE(fired);
    ASSERT_TRUE(test::spinUntil([&] { return fired && silent.calls.load() >= 1; }, 30));
    EXPECT_FALSE(lockState.isLocked());
    // Gone while its worker still waits for an answer: the wait ends at its time limit.
    reader.reset();
  }
  for (const char* name : {"silent-logind", "silent-savers", "waiting-system", "waiting-session"})
    QDBusConnection::disconnectFromBus(name);
}

TEST(UnlockLockState, RuleOverSessionProperties) {
  struct Case {
    SessionLockProperties p;
    bool locked;
    bool screenLock;
  };
  const std::vector<Case> cases{
      {{}, false, false},
      {{true, std::nullopt, std::nullopt}, true, true},
      {{true, false, std::nullopt}, false, true},
      {{true, true, std::nullopt}, true, true},
      {{false, true, std::nullopt}, false, false},
      {{false, true, true}, false, false},
      {{std::nullopt, true, true}, true, true},
      {{std::nullopt, false, true}, false, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(UnlockLockState::isLocked(cases[i].p), cases[i].locked) << i;
    EXPECT_EQ(ScreenLock::isLocked(cases[i].p), cases[i].screenLock) << i;
  }
  EXPECT_EQ(UnlockLockState::isOnConsole({}), std::nullopt);
}

// The engine's lock monitor and the kit's activity monitor read the session through the kit context's
// one reader: one signal on the bus reaches both through one subscription.
TEST_F(LockMonitorTest, TheEngineAndTheKitObserveOneSessionReader) {
  monitor.reset();
  auto loop = std::make_shared<test::ManualMainLoop>();
  KitContext kit({.loop = loop, .source = nullptr});
  ASSERT_TRUE(kit.useSessionSignals(std::make_shared<SessionSignalReader>(buses.watcherSystem, buses.watcherSession)));
  const auto& reader = kit.sessionSignals();
  LockMonitor engine(reader);
  engine.onEvent = [this](LockEvent e) { events.push_back(e); };
  engine.start();
  const std::size_t subscriptions = reader->busSubscriptions();
  // The session's Lock, Unlock and properties, sleep, both screen savers, their wake-up and the displays.
  EXPECT_EQ(subscriptions, 8u);
  QuorvaleActivity& activity = kit.activity();
  EXPECT_EQ(reader->observerCount(), 2u);
  EXPECT_EQ(reader->busSubscriptions(), subscriptions);

  sendGenuine(sessionSignal("Lock"));
  EXPECT_TRUE(waitForEvents(1));
  EXPECT_EQ(events, std::vector<LockEvent>{screenLocked});
  EXPECT_TRUE(activity.pauses().contains(ActivityPause::locked));

  sendGenuine(prepareForSleep(true));
  EXPECT_TRUE(waitForEvents(2));
  EXPECT_EQ(events, (std::vector<LockEvent>{screenLocked, willSleep}));
  EXPECT_TRUE(activity.pauses().contains(ActivityPause::asleep));

  // The engine stops; the kit still reads the session through the same subscriptions.
  engine.stop();
  EXPECT_EQ(reader->observerCount(), 1u);
  EXPECT_EQ(reader->busSubscriptions(), subscriptions);
  sendGenuine(prepareForSleep(false));
  EXPECT_TRUE(test::spinUntil([&] { return !activity.pauses().contains(ActivityPause::asleep); }, 30));
  EXPECT_EQ(events.size(), 2u);
}

// The reader holds the buses only while someone observes it.
TEST_F(LockMonitorTest, TheSessionReaderLeavesTheBusesWithItsLastObserver) {
  auto reader = std::make_shared<SessionSignalReader>(buses.watcherSystem, buses.watcherSession);
  EXPECT_EQ(reader->busSubscriptions(), 0u);
  auto first = std::make_unique<LockMonitor>(reader);
  auto second = std::make_unique<LockMonitor>(reader);
  first->start();
  second->start();
  EXPECT_EQ(reader->busSubscriptions(), 8u);
  second.reset();
  EXPECT_EQ(reader->busSubscriptions(), 8u);
  first->stop();
  EXPECT_EQ(reader->busSubscriptions(), 0u);
  int seen = 0;
  first->onEvent = [&](LockEvent) { ++seen; };
  sendGenuine(sessionSignal("Lock"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(seen, 0);
  first->start();
  sendGenuine(sessionSignal("Lock"));
  EXPECT_TRUE(test::spinUntil([&] { return seen == 1; }, 30));
}

}  // namespace
}  // namespace quorvale
