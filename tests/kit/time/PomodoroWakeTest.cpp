#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/linux/SessionActivitySource.h"
#include "QuorvaleKit/time/PomodoroEngine.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using namespace SessionBusNames;
constexpr TimePoint kT = 763189200;

// logind on a private bus says the computer sleeps and wakes; the engine, told through the activity
// monitor, ends the focus that ran out meanwhile and tells its host, since it is less than two minutes late.
TEST(PomodoroWake, LogindsWakeEndsWhatRanOutDuringSleep) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  const QString address = QString::fromStdString(bus.address());
  {
    QDBusConnection logind = QDBusConnection::connectToBus(address, "wake-logind");
    QDBusConnection client = QDBusConnection::connectToBus(address, "wake-client");
    ASSERT_TRUE(logind.isConnected() && client.isConnected());
    ASSERT_TRUE(logind.registerService(login1));

    test::ManualMainLoop loop(kT);
    double offset = 0;  // the loop's timers stand still while asleep; the wall clock does not
    auto source =
        std::make_shared<SessionActivitySource>(client, client, std::set<ActivityPause>{ActivityPause::asleep},
                                                QStringLiteral("/org/freedesktop/login1/session/_1"));
    QuorvaleActivity monitor(source, loop);
    InMemoryDefaultsStore defaults;
    PomodoroEngine engine(
        defaults, "runs", [&] { return loop.now() + offset; }, loop, systemTimeChangeEvents(&monitor),
        [] { return *DayCalendar::gregorian("UTC"); });
    std::vector<PomodoroPhase> ended;
    engine.setOnPhaseEnd([&](const Uuid&, PomodoroPhase p, const PomodoroRun&) { ended.push_back(p); });
    const Uuid widget = Uuid::random();
    engine.toggle(widget);

    auto sleepSignal = [&](bool sleeping) {
      auto message = QDBusMessage::createSignal(login1Path, login1Manager, QStringLiteral("PrepareForSleep"));
      message << sleeping;
      ASSERT_TRUE(logind.send(message));
    };
    sleepSignal(true);
    ASSERT_TRUE(test::spinUntil([&] { return !monitor.isActive(); }, 10));
    loop.advance(100);
    offset += 1500;  // asleep for 25 minutes: the focus ended 100 s ago
    EXPECT_TRUE(ended.empty());
    sleepSignal(false);
    ASSERT_TRUE(test::spinUntil([&] { return !ended.empty(); }, 10));
    EXPECT_EQ(ended, std::vector<PomodoroPhase>{PomodoroPhase::focus});
    EXPECT_EQ(engine.run(widget).phase, PomodoroPhase::shortBreak);
    EXPECT_TRUE(engine.run(widget).isRunning());
  }
  QDBusConnection::disconnectFromBus("wake-logind");
  QDBusConnection::disconnectFromBus("wake-client");
}

}  // namespace
}  // namespace quorvale
