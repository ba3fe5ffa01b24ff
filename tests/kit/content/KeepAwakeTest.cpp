#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "QuorvaleKit/content/KeepAwake.h"
#include "QuorvaleKit/content/SharedCountdowns.h"
#include "QuorvaleKit/content/linux/DBusFamilyPresence.h"
#include "QuorvaleKit/power/SysfsText.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/time/TimeChangeEvents.h"
#include "tests/kit/content/ContentTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/QtTestLoop.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Mode = SharedKeepAwake::Mode;
using Session = SharedKeepAwake::Session;

TEST(KeepAwake, Liveness) {
  const Session timed = Session::make(Mode::display, 10, 1000, 500);
  const Session open = Session::make(Mode::system, std::nullopt, 1000, 500);
  struct Case {
    const char* name;
    const Session& session;
    TimePoint now;
    std::optional<TimePoint> boot;
    bool live;
  };
  const std::vector<Case> cases{
      {"before the end", timed, 1599.9, 500, true},
      {"at the end", timed, 1600, 500, false},
      {"after the end, boot unknown", timed, 1700, std::nullopt, false},
      {"boot unknown", open, 1e9, std::nullopt, true},
      {"boot 60 s apart", open, 2000, 560, true},
      {"boot 60 s apart the other way", open, 2000, 440, true},
      {"boot 60.001 s apart", open, 2000, 560.001, false},
      {"another boot", timed, 1100, 5000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.session.isLive(c.now, c.boot), c.live) << c.name;
  EXPECT_EQ(timed.until, 1600);
  EXPECT_FALSE(open.until);
}

TEST(KeepAwake, StoredForm) {
  struct Case {
    const char* name;
    json stored;
    std::int64_t version;
    std::optional<Session> session;
  };
  const std::vector<Case> cases{
      {"empty", json::object(), 1, std::nullopt},
      {"session not an object", json{{"version", 2}, {"session", "x"}}, 2, std::nullopt},
      {"full",
       json{{"version", 1},
            {"session", {{"mode", "system"}, {"minutes", 5}, {"until", 400.5}, {"startedAt", 100.5}, {"bootTime", 7}}}},
       1, Session{Mode::system, 5, 400.5, 100.5, 7}},
      {"mode in other case, wrong types",
       json{{"version", "1"},
            {"session", {{"mode", "System"}, {"minutes", 1.5}, {"until", "soon"}, {"startedAt", 3}, {"extra", 1}}}},
       1, Session{Mode::display, std::nullopt, std::nullopt, 3, kDistantPast}},
      {"no mode, no dates", json{{"session", json::object()}}, 1,
       Session{Mode::display, std::nullopt, std::nullopt, kDistantPast, kDistantPast}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = c.stored.get<SharedKeepAwake>();
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(read.session, c.session);
    EXPECT_EQ(json(read).get<SharedKeepAwake>(), read);
  }
  EXPECT_EQ(json(SharedKeepAwake{}), (json{{"version", 1}}));
  EXPECT_EQ(json(SharedKeepAwake{1, Session::make(Mode::display, std::nullopt, 10, 5)}),
            (json{{"version", 1}, {"session", {{"mode", "display"}, {"startedAt", 10.0}, {"bootTime", 5.0}}}}));
  EXPECT_ANY_THROW((void)json::array().get<SharedKeepAwake>());
  EXPECT_EQ(SharedKeepAwake::mode("system"), Mode::system);
  EXPECT_FALSE(SharedKeepAwake::mode("System"));
}

TEST(KeepAwake, BootTimeFromProcStat) {
  test::TempDir dir;
  const std::vector<std::pair<std::string, std::optional<TimePoint>>> cases{
      {"cpu  1 2 3\nbtime 1700000000\nprocesses 5\n", fromUnixSeconds(1700000000)},
      {"cpu  1 2 3\nprocesses 5\n", std::nullopt},
      {"btime 0\n", std::nullopt},
      {"btime x\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::ofstream(dir / "stat") << text;
    EXPECT_EQ(SharedKeepAwake::currentBootTime(dir / "stat"), expected) << text;
  }
  EXPECT_TRUE(SharedKeepAwake::currentBootTime());
  EXPECT_FALSE(SharedKeepAwake::currentBootTime(dir / "missing"));
}

TEST(KeepAwake, BootTimeIsNeverWaitedOnNorReadBeyondTheCap) {
  test::TempDir dir;
  test::expectOutsideFilesRefused({{"the kernel's counters", dir / "stat",
                                    [&] { return SharedKeepAwake::currentBootTime(dir / "stat").has_value(); },
                                    "cpu  1 2 3\nbtime 1700000000\n", sysfs::kLargestText}});
}

class FakeFamily final : public FamilyPresence {
 public:
  bool others = false;
  bool otherFamilyApplicationRuns() const override { return others; }
};

// Shares over real documents in a private folder, a hand-moved loop, and a settable clock and boot time.
struct ShareRig {
  test::DocumentsFolder folder;
  test::ManualMainLoop loop{10000};
  TimePoint offset = 0;  // the wall clock's distance from the loop's time
  std::optional<TimePoint> boot = 5000;
  std::shared_ptr<FakeFamily> family = std::make_shared<FakeFamily>();

  std::unique_ptr<KeepAwakeShare> share(QuorvaleActivity* activity = nullptr,
                                        std::shared_ptr<TimeChangeEvents> timeChanges = nullptr) {
    return std::make_unique<KeepAwakeShare>(
        loop, nullptr, family, activity,
        KeepAwakeShare::Clocks{[this] { return loop.now() + offset; }, [this] { return boot; }},
        std::move(timeChanges));
  }
  json stored() const {
    return json::parse(test::readFileText(SharedDocuments::folder() / "keepawake.json"), nullptr, false);
  }
};

TEST(KeepAwake, StartWritesTheSessionAndItEndsOnTime) {
  ShareRig rig;
  auto share = rig.share();
  std::vector<std::optional<Session>> told;
  share->setOnChange([&](const auto& s) { told.push_back(s); });
  share->start(Mode::display, 30);
  const json value = rig.stored()["value"];
  EXPECT_EQ(value["session"]["minutes"], 30);
  EXPECT_EQ(value["session"]["until"].get<double>(), value["session"]["startedAt"].get<double>() + 1800);
  EXPECT_EQ(value["session"]["bootTime"], 5000.0);
  ASSERT_TRUE(share->session());

  rig.loop.advance(1800);
  EXPECT_TRUE(share->session());  // the timer is due 0.1 s after the end
  rig.loop.advance(0.1);
  EXPECT_FALSE(share->session());
  EXPECT_FALSE(rig.stored()["value"].contains("session"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_FALSE(told.back());

  share->start(Mode::system, std::nullopt);
  EXPECT_FALSE(rig.stored()["value"]["session"].contains("minutes"));
  EXPECT_FALSE(rig.stored()["value"]["session"].contains("until"));
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);

  share->start(Mode::display, 0);
  EXPECT_FALSE(share->session());
  EXPECT_FALSE(rig.stored()["value"].contains("session"));
}

TEST(KeepAwake, ASessionOfAnotherBootEndsAtTheFirstRefresh) {
  ShareRig rig;
  rig.share()->start(Mode::display, std::nullopt);
  rig.boot = 5061;  // rebooted
  auto later = rig.share();
  EXPECT_FALSE(later->session());
  EXPECT_FALSE(rig.stored()["value"].contains("session"));
}

TEST(KeepAwake, ConditionalChangesNeverTouchAnotherProcesssSession) {
  ShareRig rig;
  auto a = rig.share();
  auto b = rig.share();
  a->start(Mode::display, 1);
  b->document().reload();
  ASSERT_TRUE(b->session());

  // Both notice the end: one write removes the session, the other writes nothing.
  rig.offset = 61;
  a->refresh();
  const auto revision = rig.stored()["revision"].get<std::int64_t>();
  b->refresh();
  EXPECT_EQ(rig.stored()["revision"], revision);
  EXPECT_FALSE(b->session());

  // `a` still believes in an ended session when `b` starts a new one: clearing the old leaves the new.
  rig.offset = 0;
  a->start(Mode::display, 1);
  rig.offset = 1;  // sessions are known by their start time
  b->start(Mode::system, std::nullopt);
  rig.offset = 62;
  a->refresh();
  ASSERT_TRUE(a->session());
  EXPECT_EQ(a->session()->mode, Mode::system);
  EXPECT_TRUE(rig.stored()["value"].contains("session"));
}

TEST(KeepAwake, SetModeAndStop) {
  ShareRig rig;
  auto share = rig.share();
  share->setMode(Mode::system);
  EXPECT_FALSE(fs::exists(SharedDocuments::folder() / "keepawake.json"));
  share->start(Mode::display, 10);
  const auto revision = rig.stored()["revision"].get<std::int64_t>();
  share->setMode(Mode::display);
  EXPECT_EQ(rig.stored()["revision"], revision);
  share->setMode(Mode::system);
  EXPECT_EQ(rig.stored()["value"]["session"]["mode"], "system");
  EXPECT_EQ(share->session()->mode, Mode::system);
  share->stop();
  EXPECT_FALSE(share->session());
  EXPECT_FALSE(rig.stored()["value"].contains("session"));
}

TEST(KeepAwake, ClockChanges) {
  // Told by the host, or heard from the time-change events.
  for (const bool heard : {false, true}) {
    SCOPED_TRACE(heard ? "heard from the events" : "told by the host");
    ShareRig rig;
    const auto events = std::make_shared<ReportedTimeChangeEvents>();
    auto share = rig.share(nullptr, heard ? events : nullptr);
    const auto clockChanged = [&] { heard ? events->reportClockChange() : share->clockChanged(); };
    share->start(Mode::display, 10);
    // Set back by a minute: the timer is armed afresh for the longer distance.
    rig.offset = -60;
    clockChanged();
    rig.loop.advance(600.1);
    EXPECT_TRUE(share->session());
    rig.loop.advance(60);
    EXPECT_FALSE(share->session());

    share->start(Mode::display, 10);
    // Set forward past the end: the session ends at the change.
    rig.offset += 700;
    clockChanged();
    EXPECT_FALSE(share->session());

    // A share that is gone hears nothing more.
    share.reset();
    events->reportClockChange();
  }
}

TEST(KeepAwake, DroppingAStaleSession) {
  ShareRig rig;
  auto share = rig.share();
  share->start(Mode::display, std::nullopt);
  rig.family->others = true;
  share->dropStaleSession();
  EXPECT_TRUE(share->session());
  rig.family->others = false;
  share->dropStaleSession();
  EXPECT_FALSE(share->session());
  EXPECT_FALSE(rig.stored()["value"].contains("session"));
}

TEST(KeepAwake, WakeRefreshes) {
  ShareRig rig;
  auto source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity(source, rig.loop);
  auto share = rig.share(&activity);
  share->start(Mode::display, 5);
  activity.pause(ActivityPause::asleep);
  rig.offset = 301;  // the loop's timers did not run while asleep
  activity.resume(ActivityPause::asleep);
  EXPECT_FALSE(share->session());
  share.reset();
  activity.pause(ActivityPause::asleep);
  activity.resume(ActivityPause::asleep);  // the share is gone: nothing happens
}

// Family applications are known by their names on a private session bus.
TEST(KeepAwake, FamilyPresenceOnTheBus) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  const QString address = QString::fromStdString(bus.address());
  QDBusConnection self = QDBusConnection::connectToBus(address, "self");
  QDBusConnection other = QDBusConnection::connectToBus(address, "other");
  ASSERT_TRUE(self.isConnected() && other.isConnected());
  ASSERT_TRUE(self.registerService("app.kelpmarrows.unlock"));
  DBusFamilyPresence presence(self);
  EXPECT_FALSE(presence.otherFamilyApplicationRuns());
  ASSERT_TRUE(other.registerService("org.example.editor"));
  EXPECT_FALSE(presence.otherFamilyApplicationRuns());
  ASSERT_TRUE(other.registerService("app.kelpmarrows.dock"));
  EXPECT_TRUE(presence.otherFamilyApplicationRuns());
  ASSERT_TRUE(other.unregisterService("app.kelpmarrows.dock"));
  EXPECT_FALSE(presence.otherFamilyApplicationRuns());
  QDBusConnection::disconnectFromBus("other");
  QDBusConnection::disconnectFromBus("self");
}

// A bus that cannot be asked never ends the session other family applications may share.
TEST(KeepAwake, UnreachableBusKeepsTheSession) {
  test::qtApplication();
  test::TempDir dir;
  const QString address = QString::fromStdString("unix:path=" + (dir / "no-bus").string());
  auto presence = std::make_shared<DBusFamilyPresence>(QDBusConnection::connectToBus(address, "unreachable"));
  ASSERT_FALSE(QDBusConnection(QStringLiteral("unreachable")).isConnected());
  EXPECT_TRUE(presence->otherFamilyApplicationRuns());

  ShareRig rig;
  rig.share()->start(Mode::system, std::nullopt);
  ASSERT_TRUE(rig.stored()["value"].contains("session"));
  KeepAwakeShare share(rig.loop, nullptr, presence, nullptr,
                       KeepAwakeShare::Clocks{[&rig] { return rig.loop.now(); }, [&rig] { return rig.boot; }});
  ASSERT_TRUE(share.session());
  share.dropStaleSession();
  EXPECT_TRUE(share.session());
  EXPECT_TRUE(rig.stored()["value"].contains("session"));
  QDBusConnection::disconnectFromBus("unreachable");
}

}  // namespace
}  // namespace quorvale
