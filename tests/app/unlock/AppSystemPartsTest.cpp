// The application's small system parts: the autostart entry, one instance per session over
// D-Bus, and the activity facts the engine's lock events feed.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleUnlock/app/AutostartLoginItem.h"
#include "QuorvaleUnlock/app/LinuxUnlockPlatform.h"
#include "QuorvaleUnlock/app/ModelLocation.h"
#include "QuorvaleUnlock/app/SingleInstance.h"
#include "QuorvaleUnlock/app/UnlockActivitySource.h"
#include "tests/app/unlock/helpers/HiddenPrograms.h"
#include "tests/support/PretendCamera.h"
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

// A login starts whatever the entry says, and any program of the user can write it: an entry that
// is on is compared whole with the one this program writes and written back when it differs, while
// one the user switched off stays as it is.
TEST(AutostartLoginItem, AChangedEntryIsWrittenBackWholeAndASwitchedOffOneIsLeftAlone) {
  const std::string program = "/home/ada/.local/bin/quorvale-unlock";
  const std::string ours = *AutostartLoginItem::entryText(program);
  const std::string withCamera = [&] {
    std::string text = ours;
    text.replace(text.find(" --login-item"), 13, " --login-item --camera /home/ada/.cache/face.mp4");
    return text;
  }();
  using E = AutostartLoginItem::Entry;
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    E found;
    bool restored;
  };
  const std::vector<Case> cases{
      {"absent", [](const fs::path&) {}, E::absent, false},
      {"ours", [&](const fs::path& f) { std::ofstream(f) << ours; }, E::ours, false},
      {"a recorded camera added", [&](const fs::path& f) { std::ofstream(f) << withCamera; }, E::changed, true},
      {"another program started",
       [&](const fs::path& f) {
         std::string text = ours;
         text.replace(text.find(program), program.size(), "/tmp/other");
         std::ofstream(f) << text;
       },
       E::changed, true},
      {"a key added", [&](const fs::path& f) { std::ofstream(f) << ours << "X-Extra=1\n"; }, E::changed, true},
      {"an action group added",
       [&](const fs::path& f) { std::ofstream(f) << ours << "[Desktop Action x]\nExec=/tmp/other\n"; }, E::changed,
       true},
      {"a link to a copy of ours",
       [&](const fs::path& f) {
         std::ofstream(f.string() + ".copy") << ours;
         fs::create_symlink(f.string() + ".copy", f);
       },
       E::changed, true},
      {"a FIFO in its place", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, E::changed, true},
      {"hidden, with a camera", [&](const fs::path& f) { std::ofstream(f) << withCamera << "Hidden=true\n"; }, E::off,
       false},
      {"switched off in GNOME, with a camera",
       [&](const fs::path& f) {
         std::string text = withCamera;
         text.replace(text.find("X-GNOME-Autostart-enabled=true"), 30, "X-GNOME-Autostart-enabled=false");
         std::ofstream(f) << text;
       },
       E::off, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir config;
    fs::create_directories(config / "autostart");
    AutostartLoginItem item(config / "autostart", program);
    c.make(item.entryPath());
    const auto before = fs::symlink_status(item.entryPath()).type() == fs::file_type::regular
                            ? std::optional<std::string>(read(item.entryPath()))
                            : std::nullopt;
    EXPECT_EQ(item.entry(), c.found);
    EXPECT_EQ(item.isRegistered(), c.found == E::ours || c.found == E::changed);
    const auto notice = item.restoreIfChanged();
    EXPECT_EQ(notice.has_value(), c.restored);
    if (c.restored) {
      EXPECT_NE(notice->find("changed by another program"), std::string::npos) << *notice;
      EXPECT_EQ(fs::symlink_status(item.entryPath()).type(), fs::file_type::regular);
      EXPECT_EQ(read(item.entryPath()), ours);
      EXPECT_EQ(item.entry(), E::ours);
    } else if (before) {
      EXPECT_EQ(read(item.entryPath()), *before) << "an entry that needed nothing was written";
    }
  }
}

// An entry that starts another program file that exists (the package's copy beside a home install,
// say) is not pointed at this copy: it is only said. One that starts this very program with more is
// written back.
TEST(AutostartLoginItem, AnEntryStartingAnotherProgramIsSaidNotRewritten) {
  test::TempDir config;
  fs::create_directories(config / "autostart");
  const fs::path program = config / "quorvale-unlock";
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms::owner_all);
  AutostartLoginItem item(config / "autostart", program);
  const std::string ours = *AutostartLoginItem::entryText(program);

  std::string other = ours;
  other.replace(other.find(program.string()), program.string().size(), "/bin/sh");
  std::ofstream(item.entryPath()) << other;
  EXPECT_EQ(item.entry(), AutostartLoginItem::Entry::another);
  EXPECT_TRUE(item.isRegistered());
  const auto said = item.restoreIfChanged();
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("starts another program"), std::string::npos) << *said;
  EXPECT_EQ(read(item.entryPath()), other) << "another program's entry was rewritten";

  std::string camera = ours;
  camera.replace(camera.find(" --login-item"), 13, " --login-item --camera /tmp/face.mp4");
  std::ofstream(item.entryPath(), std::ios::trunc) << camera;
  EXPECT_EQ(item.entry(), AutostartLoginItem::Entry::changed);
  ASSERT_TRUE(item.restoreIfChanged());
  EXPECT_EQ(read(item.entryPath()), ours);
}

TEST(AutostartLoginItem, ProgramPathsAreQuotedForTheExecLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/opt/Quorvale Unlock/bin/quorvale-unlock", "Exec=\"/opt/Quorvale Unlock/bin/quorvale-unlock\" --login-item"},
      {"/tmp/a\"b", "Exec=\"/tmp/a\\\\\"b\" --login-item"},
      {"/tmp/$HOME`x`", "Exec=\"/tmp/\\\\$HOME\\\\`x\\\\`\" --login-item"},
      {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash\" --login-item"},
  };
  for (const auto& [program, line] : cases) {
    const auto text = AutostartLoginItem::entryText(program);
    ASSERT_TRUE(text) << program;
    EXPECT_NE(text->find(line + "\n"), std::string::npos) << *text;
  }
}

TEST(AutostartLoginItem, APathThatWouldBreakTheEntryIsRefusedAndNothingIsWritten) {
  test::TempDir config;
  const std::vector<std::string> programs{"/tmp/quorvale-unlock\nExec=/tmp/evil",
                                          "/tmp/a\rb",
                                          "/tmp/tab\there",
                                          "/tmp/del\x7f",
                                          "/tmp/not-utf8-\xff",
                                          "/tmp/100%f"};
  for (const auto& program : programs) {
    AutostartLoginItem item(config / "autostart", program);
    EXPECT_FALSE(AutostartLoginItem::entryText(program)) << program;
    const auto registered = item.setRegistered(true);
    ASSERT_FALSE(registered) << program;
    EXPECT_NE(registered.error().find("login item"), std::string::npos);
    EXPECT_FALSE(fs::exists(item.entryPath())) << read(item.entryPath());
  }
}

// The entry as the desktop starts it: GIO reads it and runs the program, which says how it was called.
TEST(AutostartLoginItem, TheDesktopStartsTheVeryProgramWhateverItsPathHolds) {
  test::TempDir dir;
  // No "%" here: such a path is refused (below).
  const std::vector<std::string> names{"plain",
                                       "Quorvale Unlock",
                                       "q\"uo`te$HOME",
                                       "back\\slash",
                                       "semi;colon&amp|pipe'single'",
                                       "caf\u00e9 \u2014 \u00fcnlock"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path folder = dir / std::to_string(i) / names[i];
    fs::create_directories(folder);
    const fs::path program = folder / names[i];
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$QUORVALE_MARKER.tmp\"\n"
                           << "mv \"$QUORVALE_MARKER.tmp\" \"$QUORVALE_MARKER\"\n";
    fs::permissions(program, fs::perms::owner_all);
    AutostartLoginItem item(dir / std::to_string(i) / "autostart", program);
    ASSERT_TRUE(item.setRegistered(true)) << names[i];
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(item.entryPath().c_str());
    ASSERT_NE(info, nullptr) << read(item.entryPath());
    const fs::path marker = dir / (std::to_string(i) + ".out");
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_setenv(context, "QUORVALE_MARKER", marker.c_str());
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, context, &error)) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    g_object_unref(context);
    g_object_unref(info);
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(marker); }, 30.0)) << read(item.entryPath());
    EXPECT_EQ(read(marker), program.string() + "\n--login-item\n") << read(item.entryPath());
  }
}

// GLib's own loaders read every entry written, naming the program itself; a path with a "%", which
// GLib would look for still escaped as "%%" and so never find, is refused with nothing written.
TEST(AutostartLoginItem, GLibLoadsEveryEntryWrittenAndAPathWithAPercentIsRefused) {
  test::TempDir dir;
  const std::vector<std::pair<std::string, bool>> cases{
      {"plain", true}, {"Quorvale Unlock", true}, {"q\"uo`te$HOME", true}, {"back\\slash", true}, {"caf\u00e9", true},
      {"100%", false}, {"100%f", false},          {"%u", false},           {"a%%b", false},       {"50%25", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [name, carried] = cases[i];
    SCOPED_TRACE(name);
    const fs::path folder = dir / std::to_string(i);
    fs::create_directories(folder);
    const fs::path program = folder / name;
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    AutostartLoginItem item(folder / "autostart", program);
    const auto registered = item.setRegistered(true);
    EXPECT_EQ(registered.has_value(), carried) << (registered ? read(item.entryPath()) : registered.error());
    if (!registered) {
      EXPECT_NE(registered.error().find("\u201c%\u201d"), std::string::npos) << registered.error();
      EXPECT_FALSE(fs::exists(item.entryPath()));
      continue;
    }
    GKeyFile* keys = g_key_file_new();
    GError* error = nullptr;
    ASSERT_TRUE(g_key_file_load_from_file(keys, item.entryPath().c_str(), G_KEY_FILE_NONE, &error))
        << (error ? error->message : "");
    gchar* exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    ASSERT_NE(exec, nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 2) << exec;
    EXPECT_EQ(argv[0], program.string()) << exec;
    EXPECT_STREQ(argv[1], "--login-item");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_unref(keys);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(item.entryPath().c_str());
    EXPECT_NE(info, nullptr) << read(item.entryPath());
    if (info != nullptr) g_object_unref(info);
  }
}

TEST(AutostartLoginItem, AnAppImageStartsAgainFromTheImageNotFromItsMount) {
  std::map<std::string, std::string> values;
  auto getenv = [&](const char* name) -> const char* {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : found->second.c_str();
  };
  const fs::path inside = "/tmp/.mount_QuorvaXYZ/usr/bin/quorvale-unlock";
  EXPECT_EQ(AutostartLoginItem::programToStart(inside, getenv), inside) << "not an AppImage";
  values["APPIMAGE"] = "/home/ada/Downloads/Quorvale Unlock.AppImage";
  values["APPDIR"] = "/tmp/.mount_QuorvaXYZ";
  EXPECT_EQ(AutostartLoginItem::programToStart(inside, getenv), "/home/ada/Downloads/Quorvale Unlock.AppImage");
  // A stray $APPIMAGE in a program not started from an image's mount is not believed.
  EXPECT_EQ(AutostartLoginItem::programToStart("/usr/bin/quorvale-unlock", getenv), "/usr/bin/quorvale-unlock");
  values["APPDIR"] = "/tmp/.mount_QuorvaXYZ-other";
  EXPECT_EQ(AutostartLoginItem::programToStart(inside, getenv), inside);
  values["APPDIR"] = "/tmp/.mount_QuorvaXYZ";
  values["APPIMAGE"] = "relative.AppImage";
  EXPECT_EQ(AutostartLoginItem::programToStart(inside, getenv), inside);
}

TEST(SingleInstance, ASecondLaunchActivatesTheFirstOverTheSessionBus) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  auto first = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "first-instance");
  auto second = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "second-instance");
  int activations = 0;
  {
    SingleInstance running(first, ProgramFactsSource::proc(), std::nullopt);
    ASSERT_TRUE(running.claim([&] { ++activations; }));
    SingleInstance later(second, ProgramFactsSource::proc(), std::nullopt);
    EXPECT_FALSE(later.claim([] {}));
    // The call blocks this thread, so the first instance answers from a thread of its own.
    std::atomic<bool> answered{false};
    std::thread caller([&] { answered = later.activateRunning(); });
    ASSERT_TRUE(test::spinUntil([&] { return activations == 1; }, 5.0));
    caller.join();
    EXPECT_TRUE(answered);
  }
  // Once the first is gone, nobody answers and the name is free again.
  SingleInstance alone(second, ProgramFactsSource::proc(), std::nullopt);
  EXPECT_FALSE(alone.activateRunning());
  EXPECT_TRUE(alone.claim([] {}));
  QDBusConnection::disconnectFromBus("first-instance");
  QDBusConnection::disconnectFromBus("second-instance");
}

TEST(SingleInstance, AStrangerHoldingTheNameGetsNoHandOverAndIsNamedLoudly) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  test::TempDir dir;
  const fs::path log = dir / "squatter.log";
  test::ChildProcess squatter({QUORVALE_BUS_NAME_SQUATTER, bus.address(), log.string()});
  ASSERT_TRUE(test::spinUntil([&] { return read(log).find("ready") != std::string::npos; }, 30.0));
  auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "after-squatter");
  {
    SingleInstance launch(connection, ProgramFactsSource::proc(), std::nullopt);
    const auto owner = launch.nameOwner();
    EXPECT_EQ(owner.kind, NameOwnerKind::stranger);
    ASSERT_TRUE(owner.facts);
    EXPECT_EQ(owner.facts->pid, squatter.pid());
    std::vector<std::string> warnings;
    const auto started = launch.start([] {}, [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_EQ(started, SingleInstance::Start::stranger);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("WARNING"), std::string::npos);
    EXPECT_NE(warnings[0].find(std::to_string(squatter.pid())), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("quorvale_bus_name_squatter"), std::string::npos) << warnings[0];
    EXPECT_EQ(read(log), "ready\n") << "the stranger was called";
  }
  QDBusConnection::disconnectFromBus("after-squatter");
}

TEST(SingleInstance, ASecondCopyOfThisProgramIsHandedOverTo) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  auto first = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "genuine-first");
  auto second = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "genuine-second");
  {
    int activations = 0;
    SingleInstance running(first, ProgramFactsSource::proc(), std::nullopt);
    ASSERT_EQ(running.start([&] { ++activations; }, nullptr), SingleInstance::Start::first);
    SingleInstance later(second, ProgramFactsSource::proc(), std::nullopt);
    EXPECT_EQ(later.nameOwner().kind, NameOwnerKind::ours);
    std::atomic<int> started{-1};
    std::thread caller([&] { started = static_cast<int>(later.start([] {}, nullptr)); });
    ASSERT_TRUE(test::spinUntil([&] { return activations == 1; }, 10.0));
    caller.join();
    EXPECT_EQ(started, static_cast<int>(SingleInstance::Start::handedOver));
  }
  QDBusConnection::disconnectFromBus("genuine-first");
  QDBusConnection::disconnectFromBus("genuine-second");
}

// A launch asking for what only a fresh start takes (a recorded camera) is told a copy runs, and
// the running copy is not called.
TEST(SingleInstance, ALaunchThatMustNotHandOverIsToldACopyRunsAndCallsNothing) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  auto first = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "camera-first");
  auto second = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "camera-second");
  {
    int activations = 0;
    SingleInstance running(first, ProgramFactsSource::proc(), std::nullopt);
    ASSERT_EQ(running.start([&] { ++activations; }, nullptr), SingleInstance::Start::first);
    SingleInstance later(second, ProgramFactsSource::proc(), std::nullopt);
    std::atomic<int> started{-1};
    std::thread caller([&] { started = static_cast<int>(later.start([] {}, nullptr, false)); });
    ASSERT_TRUE(test::spinUntil([&] { return started != -1; }, 10.0));
    caller.join();
    EXPECT_EQ(started, static_cast<int>(SingleInstance::Start::alreadyRunning));
    // A call waits for its answer, which counts it on this thread first: none was made.
    EXPECT_EQ(activations, 0);
  }
  QDBusConnection::disconnectFromBus("camera-first");
  QDBusConnection::disconnectFromBus("camera-second");
}

// What a user other than root sees: a process that is not dumpable hides its program file, and is
// ours only when the claim record names that very process (its pid and when it started).
TEST(SingleInstance, TheOwnerIsJudgedByItsProgramFileOrItsClaim) {
  using File = std::pair<std::uint64_t, std::uint64_t>;
  const ProgramFacts mine{100, false, File{8, 42}, "/usr/bin/quorvale-unlock", "quorvale-unlock", 5000};
  ProgramFacts hiddenMine = mine;
  hiddenMine.hidden = true;
  const ProgramFacts hiddenOwner{7, true, std::nullopt, "", "quorvale-unlock", 4000};
  ProgramFacts hiddenUnstarted = hiddenOwner;
  hiddenUnstarted.started.reset();
  struct Case {
    std::string what;
    ProgramFacts me;
    std::optional<ProgramFacts> owner;
    NameOwnerKind kind;
    std::optional<ClaimRecord> claim = std::nullopt;
  };
  const std::vector<Case> cases{
      {"same file", mine, ProgramFacts{7, false, File{8, 42}, "/x", "x", 4000}, NameOwnerKind::ours},
      {"replaced by an upgrade at our path", mine,
       ProgramFacts{7, false, File{8, 41}, "/usr/bin/quorvale-unlock", "q", 4000}, NameOwnerKind::ours},
      {"another program", mine, ProgramFacts{7, false, File{8, 9}, "/usr/bin/python3", "quorvale-unlock", 4000},
       NameOwnerKind::stranger},
      {"hidden, named like us, and we are hidden too", hiddenMine, hiddenOwner, NameOwnerKind::unknown},
      {"hidden under another name", hiddenMine, ProgramFacts{7, true, std::nullopt, "", "python3", 4000},
       NameOwnerKind::unknown},
      {"hidden while this copy is not", mine, hiddenOwner, NameOwnerKind::unknown},
      {"hidden, the claim names it", hiddenMine, hiddenOwner, NameOwnerKind::ours, ClaimRecord{7, 4000}},
      {"hidden, the claim names another process", hiddenMine, hiddenOwner, NameOwnerKind::unknown,
       ClaimRecord{8, 4000}},
      {"hidden, its pid reused since the claim", hiddenMine, hiddenOwner, NameOwnerKind::unknown, ClaimRecord{7, 3999}},
      {"hidden, its start unknown", hiddenMine, hiddenUnstarted, NameOwnerKind::unknown, ClaimRecord{7, 4000}},
      {"readable: a claim does not make another program ours", mine,
       ProgramFacts{7, false, File{8, 9}, "/usr/bin/python3", "quorvale-unlock", 4000}, NameOwnerKind::stranger,
       ClaimRecord{7, 4000}},
      {"gone", mine, std::nullopt, NameOwnerKind::unknown, ClaimRecord{7, 4000}},
      {"this very process", mine, mine, NameOwnerKind::ours},
  };
  for (const auto& c : cases) EXPECT_EQ(judgeNameOwner(c.me, c.owner, c.claim), c.kind) << c.what;
}

// An owner whose program file /proc hides and that takes our command name is not believed for its
// name: a program that only hides itself gets no hand-over, nor does a process that cannot be read at
// all, and this copy warns and runs.
TEST(SingleInstance, AnOwnerProcHidesIsNotHandedOverToForItsName) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  std::string myName = read("/proc/self/comm");
  myName.erase(myName.find_last_not_of('\n') + 1);
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "hidden and named like us" : "cannot be read");
    test::TempDir dir;
    const fs::path log = dir / "squatter.log";
    test::ChildProcess squatter({QUORVALE_BUS_NAME_SQUATTER, bus.address(), log.string(), myName});
    ASSERT_TRUE(test::spinUntil([&] { return read(log).find("ready") != std::string::npos; }, 30.0));
    EXPECT_EQ(read("/proc/" + std::to_string(squatter.pid()) + "/comm"), myName + "\n");
    auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "after-disguised");
    {
      SingleInstance launch(connection, std::make_shared<test::HiddenPrograms>(readable), dir.path());
      std::vector<std::string> said;
      const auto started = launch.start([] {}, [&](const std::string& line) { said.push_back(line); });
      EXPECT_EQ(started, SingleInstance::Start::stranger);
      ASSERT_EQ(said.size(), 1U);
      EXPECT_NE(said[0].find("WARNING"), std::string::npos) << said[0];
      EXPECT_NE(said[0].find("could not be shown to be Quorvale Unlock"), std::string::npos) << said[0];
      if (readable) {
        EXPECT_NE(said[0].find("process " + std::to_string(squatter.pid())), std::string::npos) << said[0];
      }
      EXPECT_EQ(read(log).find("Activate"), std::string::npos) << "the squatter was handed over to";
    }
    QDBusConnection::disconnectFromBus("after-disguised");
  }
}

// Two processes of one program, the running one not dumpable: the later copy, which cannot read the
// running one's program file in /proc, finds the claim record naming it, hands over, and says so.
TEST(SingleInstance, ARunningCopyProcHidesIsKnownByItsClaimAndHandedOverTo) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::TempDir dir;
  const fs::path log = dir / "running.log";
  test::ChildProcess running({QUORVALE_SINGLE_INSTANCE_COPY, bus.address(), "hold", log.string(), dir.path().string()});
  ASSERT_TRUE(test::spinUntil([&] { return read(log).find("ready") != std::string::npos; }, 30.0));
  const fs::path claim = dir / "app.kelpmarrows.unlock.claim";
  EXPECT_EQ(read(claim).rfind(std::to_string(running.pid()) + " ", 0), 0U) << read(claim);
  EXPECT_EQ(fs::status(claim).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto later = DevTool::run(QUORVALE_SINGLE_INSTANCE_COPY, {bus.address(), "start", dir.path().string()},
                                  std::nullopt, std::nullopt, 60);
  ASSERT_TRUE(later && later->succeeded()) << (later ? later->errors : "");
  EXPECT_NE(later->output.find("said handing over to the running copy, process " + std::to_string(running.pid())),
            std::string::npos)
      << later->output;
  EXPECT_NE(later->output.find("outcome " + std::to_string(static_cast<int>(SingleInstance::Start::handedOver))),
            std::string::npos)
      << later->output;
  EXPECT_EQ(read(log), "ready\nactivated\n");
}

// A hidden program that took the name first and hands over a descriptor of our very program file
// (anyone who can run it can open it) is not taken for the running copy: the later copy warns, calls
// nothing, and runs. A claim record left by an earlier copy does not speak for it either.
TEST(SingleInstance, AHiddenSquatterHandingOverOurProgramFileGetsNoHandOver) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  for (const bool staleClaim : {false, true}) {
    SCOPED_TRACE(staleClaim ? "an earlier copy's claim left behind" : "no claim");
    test::TempDir dir;
    const fs::path log = dir / "squatter.log";
    test::ChildProcess squatter({QUORVALE_SINGLE_INSTANCE_COPY, bus.address(), "squat", log.string()});
    ASSERT_TRUE(test::spinUntil([&] { return read(log).find("ready") != std::string::npos; }, 30.0));
    if (staleClaim) {
      std::ofstream(dir / "app.kelpmarrows.unlock.claim") << ::getpid() << " 1\n";
    }
    const auto later = DevTool::run(QUORVALE_SINGLE_INSTANCE_COPY, {bus.address(), "start", dir.path().string()},
                                    std::nullopt, std::nullopt, 60);
    ASSERT_TRUE(later && later->succeeded()) << (later ? later->errors : "");
    EXPECT_NE(later->output.find("outcome " + std::to_string(static_cast<int>(SingleInstance::Start::stranger))),
              std::string::npos)
        << later->output;
    EXPECT_NE(later->output.find("said WARNING: the bus name app.kelpmarrows.unlock is held by process " +
                                 std::to_string(squatter.pid())),
              std::string::npos)
        << later->output;
    EXPECT_EQ(read(log).find("Activate"), std::string::npos) << "the squatter was handed over to";
  }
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

// The scan at the lock starts without waiting for the camera; a camera that then cannot be opened
// reaches the engine's handler with its sentence.
TEST(LinuxUnlockPlatform, ACameraThatCannotOpenReachesTheEngine) {
  test::qtApplication();
  test::TempDir dir;
  auto loop = std::make_shared<test::ManualMainLoop>();
  auto camera = std::make_shared<test::PretendCaptureBackend>();
  camera->failOpenWith = "Device or resource busy";
  LinuxPlatformOptions options;
  options.loop = loop;
  options.camera = camera;
  options.shareCameraClaims = false;
  options.models.manifests = dir.path();
  options.passwordAttempts = std::make_shared<PasswordAttempts>(dir.path() / "attempts.json");
  LinuxUnlockPlatform platform(options);
  auto scanner = platform.makeScanner();
  std::vector<std::pair<int, std::string>> failures;
  scanner->onFailure = [&](int scanID, const std::string& reason) { failures.emplace_back(scanID, reason); };
  ASSERT_TRUE(scanner->start(7, ScanConfiguration{}, [](int, const ScanObservation&) {}));
  for (int i = 0; i < 15000 && failures.empty(); ++i) {
    loop->runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0].first, 7);
  scanner->stop();
  loop->runPending();
}

}  // namespace
}  // namespace quorvale
