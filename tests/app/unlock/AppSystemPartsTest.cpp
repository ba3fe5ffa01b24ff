// The application's small system parts: the autostart entry, one instance per session over
// D-Bus, and the activity facts the engine's lock events feed.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "QuorvaleUnlock/app/AutostartLoginItem.h"
#include "QuorvaleUnlock/app/LinuxUnlockPlatform.h"
#include "QuorvaleUnlock/app/ModelLocation.h"
#include "QuorvaleUnlock/app/SingleInstance.h"
#include "QuorvaleUnlock/app/UnlockActivitySource.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AutostartLoginItem, RegisteringWritesAnEntryThatStartsTheProgramAsALoginItem) {
  test::TempDir config;
  AutostartLoginItem item(config / "autostart", "/home/ada/.local/bin/quorvale-unlock");
  EXPECT_FALSE(item.isRegistered());
  ASSERT_TRUE(item.setRegistered(true));
  EXPECT_TRUE(item.isRegistered());
  const std::string text = read(config / "autostart" / "app.kelpmarrows.unlock.desktop");
  EXPECT_NE(text.find("Exec=\"/home/ada/.local/bin/quorvale-unlock\" --login-item\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0U);
  ASSERT_TRUE(item.setRegistered(false));
  EXPECT_FALSE(item.isRegistered());
  EXPECT_FALSE(fs::exists(item.entryPath()));
  EXPECT_TRUE(item.setRegistered(false)) << "removing an entry that is gone succeeds";
}

TEST(AutostartLoginItem, AHiddenEntryIsNotRegistered) {
  test::TempDir config;
  fs::create_directories(config / "autostart");
  AutostartLoginItem item(config / "autostart", "/usr/bin/quorvale-unlock");
  const std::vector<std::pair<std::string, bool>> cases{
      {"[Desktop Entry]\nExec=quorvale-unlock --login-item\n", true},
      {"[Desktop Entry]\nExec=quorvale-unlock --login-item\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action other]\nHidden=true\n", true},
  };
  for (const auto& [text, registered] : cases) {
    std::ofstream(item.entryPath()) << text;
    EXPECT_EQ(item.isRegistered(), registered) << text;
  }
}

TEST(AutostartLoginItem, ProgramPathsAreQuotedForTheExecLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/opt/Quorvale Unlock/bin/quorvale-unlock", "Exec=\"/opt/Quorvale Unlock/bin/quorvale-unlock\" --login-item"},
      {"/tmp/a\"b", "Exec=\"/tmp/a\\\\\"b\" --login-item"},
      {"/tmp/$HOME`x`", "Exec=\"/tmp/\\\\$HOME\\\\`x\\\\`\" --login-item"},
      {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash\" --login-item"},
  };
  for (const auto& [program, line] : cases) {
    EXPECT_NE(AutostartLoginItem::entryText(program).find(line + "\n"), std::string::npos)
        << AutostartLoginItem::entryText(program);
  }
}

TEST(SingleInstance, ASecondLaunchActivatesTheFirstOverTheSessionBus) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  auto first = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "first-instance");
  auto second = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "second-instance");
  int activations = 0;
  {
    SingleInstance running(first);
    ASSERT_TRUE(running.claim([&] { ++activations; }));
    SingleInstance later(second);
    EXPECT_FALSE(later.claim([] {}));
    // The call blocks this thread, so the first instance answers from a thread of its own.
    std::atomic<bool> answered{false};
    std::thread caller([&] { answered = later.activateRunning(); });
    ASSERT_TRUE(test::spinUntil([&] { return activations == 1; }, 5.0));
    caller.join();
    EXPECT_TRUE(answered);
  }
  // Once the first is gone, nobody answers and the name is free again.
  SingleInstance alone(second);
  EXPECT_FALSE(alone.activateRunning());
  EXPECT_TRUE(alone.claim([] {}));
  QDBusConnection::disconnectFromBus("first-instance");
  QDBusConnection::disconnectFromBus("second-instance");
}

TEST(UnlockActivitySource, LockEventsBecomeTheirActivityFacts) {
  auto reported = std::make_shared<ReportedActivitySource>();
  auto session = std::make_shared<ReportedActivitySource>();
  UnlockActivitySource source(reported, session);
  std::vector<std::pair<ActivityPause, bool>> seen;
  auto watch = source.observe([&](ActivityPause reason, bool holds) { seen.emplace_back(reason, holds); });
  for (auto event : {LockEvent::screenLocked, LockEvent::willSleep, LockEvent::wake, LockEvent::screenUnlocked}) {
    UnlockActivitySource::report(*reported, event);
  }
  session->report(ActivityPause::away, true);
  EXPECT_EQ(seen, (std::vector<std::pair<ActivityPause, bool>>{{ActivityPause::locked, true},
                                                               {ActivityPause::asleep, true},
                                                               {ActivityPause::asleep, false},
                                                               {ActivityPause::locked, false},
                                                               {ActivityPause::away, true}}));
  watch.cancel();
  UnlockActivitySource::report(*reported, LockEvent::screenLocked);
  session->report(ActivityPause::displaysAsleep, true);
  EXPECT_EQ(seen.size(), 5U) << "nothing arrives after the subscription ends";
}

TEST(ModelLocation, TheModelsBesideTheInstalledProgramWin) {
  test::TempDir prefix;
  fs::create_directories(prefix / "bin");
  const auto models = prefix / "share" / "quorvale-unlock" / "models";
  fs::create_directories(models);
  ::unsetenv("QUORVALE_MODELS_DIR");
  const ModelFolder found = installedModelFolder(prefix / "bin" / "quorvale-unlock");
  EXPECT_EQ(found.manifests, models);
  EXPECT_EQ(found.files, models);
  // A program with no models beside it falls back to another folder, never to its own.
  test::TempDir bare;
  EXPECT_NE(installedModelFolder(bare / "bin" / "quorvale-unlock").manifests,
            bare / "share" / "quorvale-unlock" / "models");
}

TEST(LinuxUnlockPlatform, BuiltInPanelsAreKnownByTheirConnector) {
  const std::vector<std::pair<std::string, bool>> cases{{"eDP-1", true},   {"LVDS1", true}, {"DSI-1", true},
                                                        {"HDMI-1", false}, {"DP-2", false}, {"", false}};
  for (const auto& [name, builtIn] : cases) {
    EXPECT_EQ(LinuxUnlockPlatform::isBuiltInConnector(name), builtIn) << name;
  }
}

}  // namespace
}  // namespace quorvale
