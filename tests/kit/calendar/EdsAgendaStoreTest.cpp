// The calendar-server store against the real source registry and calendar factory on a private session
// bus, with HOME and the XDG folders in a temporary folder, so the user's own calendars are never seen.

#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "QuorvaleKit/calendar/CalendarReader.h"
#include "QuorvaleKit/calendar/EdsAgendaStore.h"
#include "tests/kit/calendar/CalendarTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::at;

constexpr const char* kSourceUid = "quorvale-test-calendar";

std::optional<std::filesystem::path> serverProgram(const std::string& name) {
  for (const char* dir : {"/usr/libexec", "/usr/libexec/evolution-data-server", "/usr/lib/evolution-data-server"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(p)) return p;
  }
  return std::nullopt;
}

bool nameOwned(GDBusConnection* bus, const std::string& prefix) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  bool found = false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const gchar* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name))
    if (std::string_view(name).starts_with(prefix)) found = true;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

class EdsAgendaStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempDir();
    const auto& h = home->path();
    for (const char* sub : {"config", "data", "cache", "runtime"}) std::filesystem::create_directories(h / sub);
    std::filesystem::permissions(h / "runtime", std::filesystem::perms::owner_all);
    // Every process of this test, the bus and the servers included, sees only the temporary home.
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (h / "runtime").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_VFS", "local", 1);
    std::filesystem::create_directories(h / "config" / "evolution" / "sources");
    std::ofstream(h / "config" / "evolution" / "sources" / (std::string(kSourceUid) + ".source"))
        << "[Data Source]\nDisplayName=Quorvale Test\nEnabled=true\nParent=local-stub\n\n"
           "[Calendar]\nBackendName=local\nColor=#3465a4\nSelected=true\n";
  }
  static void TearDownTestSuite() {
    if (sessionBus) {
      // Servers first, then the bus: this process's session connection no longer ends it on close.
      factory.reset();
      registry.reset();
      bus.reset();
      g_object_unref(sessionBus);
      sessionBus = nullptr;
    }
    delete home;
    home = nullptr;
  }

  // One bus and one pair of servers for the whole suite: the process's session connection is shared,
  // so it must outlive every test.
  static void startServers() {
    if (sessionBus || started) return;
    started = true;
    bus = std::make_unique<test::PrivateDBus>();
    if (!bus->ok()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    registry = std::make_unique<test::ChildProcess>(std::vector<std::string>{registryPath()->string()});
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!connection) return;
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // The factory asks the registry for its sources as it starts; started together on a busy machine it
    // can ask before the registry has put them on the bus, and give up.
    for (int i = 0; i < 600 && !nameOwned(connection, "org.gnome.evolution.dataserver.Sources"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    factory = std::make_unique<test::ChildProcess>(std::vector<std::string>{factoryPath()->string()});
    for (int i = 0; i < 600 && !up; ++i) {
      up = nameOwned(connection, "org.gnome.evolution.dataserver.Sources") &&
           nameOwned(connection, "org.gnome.evolution.dataserver.Calendar");
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sessionBus = connection;
  }

  static std::optional<std::filesystem::path> registryPath() { return serverProgram("evolution-source-registry"); }
  static std::optional<std::filesystem::path> factoryPath() { return serverProgram("evolution-calendar-factory"); }

  void SetUp() override {
    QUORVALE_REQUIRE(registryPath() && factoryPath(),
                     "the calendar server (evolution-data-server: evolution-source-registry, "
                     "evolution-calendar-factory) is not installed");
    QUORVALE_REQUIRE(test::findProgram("dbus-daemon"), "dbus-daemon");
    startServers();
    ASSERT_TRUE(bus && bus->ok()) << "the private bus did not start";
    ASSERT_TRUE(up) << "the calendar server did not come up on the private bus";
  }

  void TearDown() override {
    if (client) g_object_unref(client);
    if (sourceRegistry) g_object_unref(sourceRegistry);
  }

  // The test's own client of its calendar, to put events in as another program would.
  ECalClient* testClient() {
    if (client) return client;
    GError* error = nullptr;
    sourceRegistry = e_source_registry_new_sync(nullptr, &error);
    EXPECT_TRUE(sourceRegistry) << (error ? error->message : "");
    if (!sourceRegistry) return nullptr;
    ESource* source = e_source_registry_ref_source(sourceRegistry, kSourceUid);
    EXPECT_TRUE(source);
    if (!source) return nullptr;
    EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 1, nullptr, &error);
    g_object_unref(source);
    EXPECT_TRUE(c) << (error ? error->message : "");
    client = c ? E_CAL_CLIENT(c) : nullptr;
    return client;
  }

  void create(const std::string& vevent) {
    ECalClient* c = testClient();
    ASSERT_TRUE(c);
    ICalComponent* comp = i_cal_component_new_from_string(vevent.c_str());
    ASSERT_TRUE(comp);
    gchar* uid = nullptr;
    GError* error = nullptr;
    const bool ok = e_cal_client_create_object_sync(c, comp, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    g_clear_error(&error);
    g_free(uid);
    g_object_unref(comp);
  }

  static inline test::TempDir* home = nullptr;
  static inline std::unique_ptr<test::PrivateDBus> bus;
  static inline std::unique_ptr<test::ChildProcess> registry, factory;
  static inline GDBusConnection* sessionBus = nullptr;
  static inline bool started = false;
  static inline bool up = false;
  ESourceRegistry* sourceRegistry = nullptr;
  ECalClient* client = nullptr;
};

const AgendaStoreEvent* find(const std::vector<AgendaStoreEvent>& events, const std::string& title,
                             std::optional<TimePoint> start = std::nullopt) {
  for (const auto& e : events)
    if (e.title == title && (!start || e.start == start)) return &e;
  return nullptr;
}

TEST_F(EdsAgendaStoreTest, ReadsTheDesktopsCalendarsWithRecurrencesExpanded) {
  EXPECT_TRUE(EdsAgendaStore::available());
  const auto berlin = test::calendarIn("Europe/Berlin");
  create(
      "BEGIN:VEVENT\r\nUID:daily@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260310T080000Z\r\n"
      "DTEND:20260310T083000Z\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEXDATE:20260311T080000Z\r\n"
      "SUMMARY:Daily standup\r\nURL:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n");
  create(
      "BEGIN:VEVENT\r\nUID:offsite@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260312\r\n"
      "DTEND;VALUE=DATE:20260313\r\nSUMMARY:Offsite\r\nEND:VEVENT\r\n");
  create(
      "BEGIN:VEVENT\r\nUID:declined@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260310T120000Z\r\n"
      "DTEND:20260310T130000Z\r\nSUMMARY:Declined lunch\r\nORGANIZER:mailto:boss@example.org\r\n"
      "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org\r\nEND:VEVENT\r\n");
  create(
      "BEGIN:VEVENT\r\nUID:cancelled@test\r\nDTSTAMP:20260101T000000Z\r\nSTATUS:CANCELLED\r\n"
      "DTSTART:20260311T100000Z\r\nDTEND:20260311T110000Z\r\nSUMMARY:Cancelled talk\r\nEND:VEVENT\r\n");

  auto store = std::make_shared<EdsAgendaStore>(EdsAgendaStore::Options{"Europe/Berlin", {"me@example.org"}, 1});
  const auto events = store->events(at(berlin, 2026, 3, 9), at(berlin, 2026, 3, 16));
  std::vector<TimePoint> standups;
  for (const auto& e : events)
    if (e.title == "Daily standup") standups.push_back(*e.start);
  std::ranges::sort(standups);
  EXPECT_EQ(standups, (std::vector<TimePoint>{at(berlin, 2026, 3, 10, 9), at(berlin, 2026, 3, 12, 9),
                                              at(berlin, 2026, 3, 13, 9)}));
  const auto* standup = find(events, "Daily standup");
  ASSERT_TRUE(standup);
  EXPECT_EQ(standup->url, "https://meet.google.com/abc-defg-hij");
  ASSERT_TRUE(standup->calendar);
  EXPECT_EQ(standup->calendar->title, "Quorvale Test");
  EXPECT_EQ(standup->calendar->color, AgendaColor::fromHex("#3465a4"));

  const auto* offsite = find(events, "Offsite");
  ASSERT_TRUE(offsite);
  EXPECT_TRUE(offsite->isAllDay);
  EXPECT_EQ(*offsite->start, at(berlin, 2026, 3, 12));
  EXPECT_EQ(*offsite->end, at(berlin, 2026, 3, 13));
  ASSERT_TRUE(find(events, "Declined lunch"));
  EXPECT_TRUE(find(events, "Declined lunch")->declinedByUser);
  ASSERT_TRUE(find(events, "Cancelled talk"));
  EXPECT_TRUE(find(events, "Cancelled talk")->cancelled);

  // Through the reader, as the monitors see it.
  auto auth = std::make_shared<DefaultsAgendaAuthorization>(std::make_shared<InMemoryDefaultsStore>());
  auth->set(true);
  CalendarReader reader(store, auth);
  const auto [access, read] = reader.readEvents(std::pair{at(berlin, 2026, 3, 9), at(berlin, 2026, 3, 16)});
  EXPECT_EQ(access, AgendaAccess::granted);
  std::vector<std::string> titles;
  for (const auto& e : read) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Offsite", "Daily standup", "Daily standup", "Daily standup"}));
  ASSERT_TRUE(read[1].call);
  EXPECT_EQ(read[1].call->service, AgendaCall::Service::googleMeet);
}

TEST_F(EdsAgendaStoreTest, ServerSignalsReportChanges) {
  const auto berlin = test::calendarIn("Europe/Berlin");
  auto store = std::make_shared<EdsAgendaStore>(EdsAgendaStore::Options{"Europe/Berlin", {}, 1});
  std::atomic<int> changes = 0;
  auto subscription = store->watch([&] { ++changes; });
  // The first read opens the calendars whose views carry the signals.
  (void)store->events(at(berlin, 2026, 3, 1), at(berlin, 2026, 4, 1));
  create(
      "BEGIN:VEVENT\r\nUID:added@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260320T100000Z\r\n"
      "DTEND:20260320T110000Z\r\nSUMMARY:Added later\r\nEND:VEVENT\r\n");
  for (int i = 0; i < 1500 && changes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(changes.load(), 0);
  EXPECT_TRUE(find(store->events(at(berlin, 2026, 3, 20), at(berlin, 2026, 3, 21)), "Added later"));
  store->release();
  EXPECT_TRUE(find(store->events(at(berlin, 2026, 3, 20), at(berlin, 2026, 3, 21)), "Added later"));
}

}  // namespace
}  // namespace quorvale
