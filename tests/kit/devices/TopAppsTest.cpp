#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>

#include "QuorvaleKit/devices/TopApps.h"
#include "tests/kit/devices/ProcFixture.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Kind = TopAppsOwner::Kind;

TEST(TopAppsGroupingTest, OwnerOfAnExecutablePath) {
  const TopAppsKnownApps known{{"/Applications/Example.app/Contents/Library/Support/Inner.app", ""},
                               {"/usr/bin/firefox-esr", "Firefox ESR"}};
  struct Case {
    std::string path;
    TopAppsKnownApps known;
    TopAppsOwner owner;
  };
  const std::string inner = "/Applications/Example.app/Contents/Library/Support/Inner.app/Contents/MacOS/Inner";
  for (const Case& c : {
           Case{inner, {}, {Kind::app, "/Applications/Example.app"}},
           Case{inner, known, {Kind::app, "/Applications/Example.app/Contents/Library/Support/Inner.app"}},
           Case{"/Library/Frameworks/Example.framework/XPCServices/Worker.xpc/Contents/MacOS/Worker",
                {},
                {Kind::framework, "Example"}},
           Case{"/opt/Plug.appex/Contents/MacOS/Plug", {}, {Kind::bundle, "/opt/Plug.appex"}},
           Case{"/opt/tools/bin/worker", {}, {Kind::program, "worker"}},
           Case{"/usr/bin/firefox-esr", known, {Kind::app, "/usr/bin/firefox-esr"}},
           Case{"/usr/bin/firefox-esr", {}, {Kind::program, "firefox-esr"}},
           Case{"", {}, {Kind::program, ""}},
       }) {
    EXPECT_EQ(TopAppsGrouping::owner(c.path, c.known), c.owner) << c.path;
  }
  EXPECT_EQ((TopAppsOwner{Kind::app, "/Applications/Example.app"}.key()), "app:/Applications/Example.app");
  EXPECT_EQ(TopAppsOwner::system().key(), "system:System");
  EXPECT_EQ(TopAppsOwner::kindFromRaw("framework"), Kind::framework);
  EXPECT_FALSE(TopAppsOwner::kindFromRaw("App").has_value());
  EXPECT_EQ(topAppsSortFromRaw("memory"), TopAppsSort::memory);
  EXPECT_FALSE(topAppsSortFromRaw("disk").has_value());
  EXPECT_EQ(title(TopAppsSort::cpu), "CPU");
}

TEST(TopAppsGroupingTest, WhatCountsAsTheUsersApplication) {
  const TopAppsKnownApps known{{"/usr/bin/firefox-esr", "Firefox"}};
  EXPECT_TRUE(TopAppsGrouping::countsAsApp("/usr/bin/firefox-esr", known));
  EXPECT_FALSE(TopAppsGrouping::countsAsApp("/usr/bin/bash", known));
  EXPECT_FALSE(TopAppsGrouping::countsAsApp("/sbin/init", known));
  EXPECT_TRUE(TopAppsGrouping::countsAsApp("/System/Applications/Notes.app", known));
  EXPECT_FALSE(TopAppsGrouping::countsAsApp("/Users/a/Library/Developer/CoreSimulator/X.app", known));
  EXPECT_TRUE(TopAppsGrouping::countsAsApp("/home/a/Apps/Tool.app", known));
}

TEST(TopAppsGroupingTest, MatchesWholeWordsAndPrefersTheLongest) {
  const std::vector<std::string> names{"Example", "Example Worker", "", "Work"};
  EXPECT_EQ(TopAppsGrouping::bestMatch("Example Worker Helper", names), "Example Worker");
  EXPECT_EQ(TopAppsGrouping::bestMatch("Example", names), "Example");
  EXPECT_FALSE(TopAppsGrouping::bestMatch("Examples", names).has_value());
  EXPECT_FALSE(TopAppsGrouping::bestMatch("Worker", names).has_value());
}

TEST(TopAppsGroupingTest, DisplayNames) {
  EXPECT_EQ(TopAppsGrouping::displayName("com.example.worker"), "worker");
  EXPECT_EQ(TopAppsGrouping::displayName("org.gnome.Nautilus"), "Nautilus");
  EXPECT_EQ(TopAppsGrouping::displayName("com.example"), "com.example");
  EXPECT_EQ(TopAppsGrouping::displayName("Example Tool.app.x"), "Example Tool.app.x");
  EXPECT_EQ(TopAppsGrouping::displayName("de.example.worker"), "de.example.worker");
}

TopAppsUsage usage(std::string name, double cpu, std::uint64_t memory) {
  return TopAppsUsage{"program:" + name, std::move(name), std::nullopt, cpu, memory, 1};
}

std::vector<std::string> namesOf(const std::vector<TopAppsUsage>& usages) {
  std::vector<std::string> names;
  for (const auto& u : usages) names.push_back(u.name);
  return names;
}

TEST(TopAppsRankingTest, RanksByTheChosenKeyThenTheOtherThenName) {
  const std::vector<TopAppsUsage> usages{usage("Item 10", 0.1, 50), usage("Item 2", 0.1, 50), usage("Big", 0.05, 900),
                                         usage("Busy", 0.3, 10), usage("Also", 0.1, 60)};
  EXPECT_EQ(namesOf(TopAppsRanking::top(usages, TopAppsSort::cpu, 10)),
            (std::vector<std::string>{"Busy", "Also", "Item 2", "Item 10", "Big"}));
  EXPECT_EQ(namesOf(TopAppsRanking::top(usages, TopAppsSort::memory, 3)),
            (std::vector<std::string>{"Big", "Also", "Item 2"}));
  EXPECT_TRUE(TopAppsRanking::top(usages, TopAppsSort::cpu, 0).empty());
  EXPECT_TRUE(TopAppsRanking::top(usages, TopAppsSort::cpu, -3).empty());
}

TEST(TopAppsRankingTest, FractionsScaleToTheBusiestOrTheFloor) {
  EXPECT_TRUE(TopAppsRanking::fractions({}, 1).empty());
  EXPECT_EQ(TopAppsRanking::fractions({2, 4}, 8), (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(TopAppsRanking::fractions({0, 4}, 1), (std::vector<double>{0, 1}));
  EXPECT_EQ(TopAppsRanking::fractions({-1, std::nan(""), 3}, 0), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(TopAppsRanking::fractions({0, 0}, 0), (std::vector<double>{0, 0}));
}

TEST(TopAppsTextTest, SharesAndMemory) {
  EXPECT_EQ(TopAppsText::cpu(0.0004, "en_US"), "0%");
  EXPECT_EQ(TopAppsText::cpu(0, "en_US"), "0%");
  EXPECT_EQ(TopAppsText::cpu(0.05, "en_US"), "5.0%");
  EXPECT_EQ(TopAppsText::cpu(0.0996, "en_US"), "10%");
  EXPECT_EQ(TopAppsText::cpu(0.5, "de_DE"), "50\u00a0%");
  EXPECT_EQ(TopAppsText::memory(0, "en_US"), "Zero KB");
  EXPECT_EQ(TopAppsText::memory(512, "en_US"), "512 bytes");
  EXPECT_EQ(TopAppsText::memory(1536ull << 20, "en_US"), "1.5 GB");
  EXPECT_EQ(TopAppsText::memory(300ull << 10, "en_US"), "300 KB");
}

// A probe over a fixture tree with a clock the test moves.
class TopAppsProbeTest : public ::testing::Test {
 protected:
  std::unique_ptr<TopAppsProbe> makeProbe(int cores = 4) {
    return std::make_unique<TopAppsProbe>(makeProcProcessTable(
        dir_.path(), 1000, [this] { return clock_; }, cores));
  }
  void write(const test::FakeProcess& p) { test::writeProcess(dir_.path(), p); }
  static const TopAppsUsage* find(const TopAppsSample& sample, const std::string& key) {
    for (const auto& u : sample.usages) {
      if (u.key == key) return &u;
    }
    return nullptr;
  }

  test::TempDir dir_;
  double clock_ = 100;
};

TEST_F(TopAppsProbeTest, ShareOfAllCoresSinceThePreviousSample) {
  const TopAppsKnownApps known{{"/usr/bin/editor", "Text Editor"}};
  write(test::FakeProcess::of(200).withExe("/usr/bin/editor").withCpu(10).withPss(2048));
  write(test::FakeProcess::of(201).withParent(200).withExe("/usr/bin/editor").withCpu(1).withPss(1024));
  write(test::FakeProcess::of(300).withExe("/usr/sbin/other-users-daemon").withCpu(5).withUid(0));
  write(test::FakeProcess::of(2).withParent(0).withExe("").withCpu(1));  // a kernel thread: no program
  auto probe = makeProbe();

  auto first = probe->sample(known, {});
  EXPECT_FALSE(first.hasCPU);
  EXPECT_EQ(first.processCount, 2);
  const auto* editor = find(first, "app:/usr/bin/editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->name, "Text Editor");
  EXPECT_EQ(editor->bundlePath, "/usr/bin/editor");
  EXPECT_EQ(editor->memory, 3072u * 1024);
  EXPECT_EQ(editor->processes, 2);
  EXPECT_EQ(editor->cpu, 0);

  // 2.5 s of processor time in 5 s on four cores is an eighth of the machine.
  clock_ += 5;
  write(test::FakeProcess::of(200).withExe("/usr/bin/editor").withCpu(12.5).withPss(2048));
  auto second = probe->sample(known, {});
  EXPECT_TRUE(second.hasCPU);
  editor = find(second, "app:/usr/bin/editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_NEAR(editor->cpu, 0.125, 1e-9);
  EXPECT_EQ(find(second, "program:other-users-daemon"), nullptr);
}

TEST_F(TopAppsProbeTest, SamplesTooCloseOrTooFarApartMeasureNothing) {
  write(test::FakeProcess::of(200).withExe("/opt/app/bin/tool").withCpu(1));
  for (double gap : {0.05, 0.1, 60.0, 61.0}) {
    clock_ = 100;
    auto probe = makeProbe();
    probe->sample({}, {});
    clock_ += gap;
    write(test::FakeProcess::of(200).withExe("/opt/app/bin/tool").withCpu(1 + gap / 2));
    const auto sample = probe->sample({}, {});
    EXPECT_FALSE(sample.hasCPU) << gap;
    for (const auto& u : sample.usages) EXPECT_EQ(u.cpu, 0) << gap;
  }
}

TEST_F(TopAppsProbeTest, GroupShareIsCappedAndReusedIdsStartAfresh) {
  for (pid_t pid : {200, 201, 202}) write(test::FakeProcess::of(pid).withExe("/opt/app/bin/tool").withCpu(0));
  const TopAppsKnownApps known{{"/opt/app/bin/tool", "Tool"}, {"/opt/other/bin/other", "Other"}};
  auto probe = makeProbe(1);
  probe->sample(known, {});
  clock_ += 1;
  for (pid_t pid : {200, 201}) write(test::FakeProcess::of(pid).withExe("/opt/app/bin/tool").withCpu(0.9));
  // Same id, new start time: another process that happens to have it, owned by someone else now.
  write(test::FakeProcess::of(202).withExe("/opt/other/bin/other").withCpu(0.9).withStart(5000));
  const auto sample = probe->sample(known, {});
  const auto* tool = find(sample, "app:/opt/app/bin/tool");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->cpu, 1.0);
  EXPECT_EQ(tool->processes, 2);
  const auto* other = find(sample, "app:/opt/other/bin/other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->cpu, 0);
}

TEST_F(TopAppsProbeTest, HelpersCountForTheApplicationThatStartedThem) {
  const TopAppsKnownApps known{{"/usr/bin/terminal", "Terminal"}};
  write(test::FakeProcess::of(1).withParent(0).withExe("/usr/lib/systemd/systemd").withUid(0));
  write(test::FakeProcess::of(100).withParent(1).withExe("/usr/lib/systemd/systemd"));
  write(test::FakeProcess::of(200).withParent(100).withExe("/usr/bin/terminal"));
  write(test::FakeProcess::of(210).withParent(200).withExe("/usr/bin/bash"));
  write(test::FakeProcess::of(220).withParent(210).withExe("/usr/bin/make"));
  write(test::FakeProcess::of(300).withParent(100).withExe("/usr/bin/pipewire"));
  // A missing parent ends the walk as System.
  write(test::FakeProcess::of(400).withParent(399).withExe("/usr/bin/orphan"));
  auto probe = makeProbe();
  const auto sample = probe->sample(known, {});
  const auto* terminal = find(sample, "app:/usr/bin/terminal");
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->processes, 3);
  const auto* system = find(sample, "system:System");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->processes, 3);  // the user's service manager, pipewire and the orphan
  EXPECT_EQ(system->name, "System");
  EXPECT_FALSE(system->bundlePath.has_value());
}

TEST_F(TopAppsProbeTest, RunningApplicationNamesFindTheirOwner) {
  // A helper that the desktop lists under the application's name counts for it, though nothing
  // in its own path or its parents says so.
  const TopAppsKnownApps known{{"/opt/Example/example", "Example"}};
  write(test::FakeProcess::of(200).withParent(1).withExe("/opt/Example/example"));
  write(test::FakeProcess::of(250).withParent(1).withExe("/usr/libexec/example-helper"));
  write(test::FakeProcess::of(260).withParent(1).withExe("/usr/libexec/examples"));
  auto probe = makeProbe();
  const auto sample = probe->sample(known, {{200, "Example"}, {250, "Example Helper"}, {260, "Examples"}});
  const auto* app = find(sample, "app:/opt/Example/example");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->processes, 2);
  EXPECT_EQ(app->name, "Example");
  const auto* system = find(sample, "system:System");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->processes, 1);
}

TEST_F(TopAppsProbeTest, ResetForgetsTheSampleButKeepsNames) {
  TopAppsKnownApps known{{"/opt/app/bin/tool", "Tool"}};
  write(test::FakeProcess::of(200).withExe("/opt/app/bin/tool").withCpu(1));
  auto probe = makeProbe();
  probe->sample(known, {});
  clock_ += 1;
  probe->reset();
  write(test::FakeProcess::of(200).withExe("/opt/app/bin/tool").withCpu(1.5));
  // Renaming the application afterwards does not show: names are looked up once per owner.
  known["/opt/app/bin/tool"] = "Renamed";
  const auto sample = probe->sample(known, {});
  EXPECT_FALSE(sample.hasCPU);
  ASSERT_EQ(sample.usages.size(), 1u);
  EXPECT_EQ(sample.usages.front().cpu, 0);
  EXPECT_EQ(sample.usages.front().name, "Tool");
  // A table that lists nothing gives an empty sample that still counts as the previous one.
  std::filesystem::remove_all(dir_.path() / "200");
  const auto empty = probe->sample(known, {});
  EXPECT_TRUE(empty.usages.empty());
  EXPECT_EQ(empty.processCount, 0);
}

TEST(TopAppsGroupingTest, TheApplicationADesktopLaunchedFromItsControlGroup) {
  const std::string prefix = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {prefix + "app-gnome-firefox\\x2desr-4242.scope\n", "desktop:firefox-esr"},
      {prefix + "app-flatpak-org.gnome.Maps-77.scope\n", "desktop:org.gnome.Maps"},
      {prefix + "app-org.kde.dolphin@1a2b3c.service\n", "desktop:org.kde.dolphin"},
      {prefix + "app-kde-org.kde.kate-ab12.scope\n", "desktop:org.kde.kate"},
      {prefix + "app-gnome-code-9.scope\n", "desktop:code"},
      {prefix + "app-dbus\\x2d:1.2\\x2dorg.gnome.Nautilus@0.service\n", "desktop:org.gnome.Nautilus"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/snap.spotify.spotify-0b6c9f1e.scope\n",
       "desktop:spotify_spotify"},
      // Version 1's many hierarchies: the systemd one names the unit.
      {"12:pids:/user.slice\n1:name=systemd:" + prefix.substr(3) + "app-gnome-gimp-5.scope\n0::/\n", "desktop:gimp"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
      {prefix + "gnome-session-manager@ubuntu.service\n", std::nullopt},
      {prefix + "app-gnome-a-b-c.scope\n", std::nullopt},
      {"0::/\n", std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& [cgroup, expected] : cases)
    EXPECT_EQ(TopAppsGrouping::launchedApplication(cgroup), expected) << cgroup;
}

// An application launched by the desktop through a wrapper script, Flatpak or Snap runs as programs that say
// nothing of it (a runtime under /usr/lib, a sandbox's /app, /snap/...): the unit the desktop put it in does.
TEST_F(TopAppsProbeTest, WrapperScriptsFlatpaksAndSnapsCountForTheirApplication) {
  const std::string apps = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
  const TopAppsKnownApps known{{"/usr/bin/studio", "Studio"},
                               {"desktop:studio", "Studio"},
                               {"desktop:org.gnome.Maps", "Maps"},
                               {"desktop:spotify_spotify", "Spotify"}};
  // /usr/bin/studio is a shell script that runs /usr/lib/studio/studio-bin, and that one starts a helper.
  write(test::FakeProcess::of(200)
            .withParent(100)
            .withExe("/usr/lib/studio/studio-bin")
            .withCgroup(apps + "app-gnome-studio-4242.scope\n"));
  write(test::FakeProcess::of(201)
            .withParent(200)
            .withExe("/usr/lib/studio/helper")
            .withCgroup(apps + "app-gnome-studio-4242.scope\n"));
  write(test::FakeProcess::of(300)
            .withParent(100)
            .withExe("/usr/bin/bwrap")
            .withCgroup(apps + "app-flatpak-org.gnome.Maps-77.scope\n"));
  write(test::FakeProcess::of(301)
            .withParent(300)
            .withExe("/app/bin/gnome-maps")
            .withCgroup(apps + "app-flatpak-org.gnome.Maps-77.scope\n"));
  write(test::FakeProcess::of(400)
            .withParent(100)
            .withExe("/snap/spotify/81/usr/share/spotify/spotify")
            .withCgroup(apps + "snap.spotify.spotify-0b6c9f1e.scope\n"));
  // A unit for an application nobody knows is no evidence: System as before.
  write(test::FakeProcess::of(500)
            .withParent(100)
            .withExe("/usr/libexec/tracker-miner")
            .withCgroup(apps + "app-gnome-tracker\\x2dminer-12.scope\n"));
  write(test::FakeProcess::of(100)
            .withParent(1)
            .withExe("/usr/lib/systemd/systemd")
            .withCgroup("0::/user.slice/user-1000.slice/user@1000.service/init.scope\n"));
  auto probe = makeProbe();
  const auto sample = probe->sample(known, {});
  struct Case {
    std::string key, name;
    std::int64_t processes;
  };
  for (const auto& c : {Case{"app:desktop:studio", "Studio", 2}, Case{"app:desktop:org.gnome.Maps", "Maps", 2},
                        Case{"app:desktop:spotify_spotify", "Spotify", 1}, Case{"system:System", "System", 2}}) {
    const auto* usage = find(sample, c.key);
    ASSERT_NE(usage, nullptr) << c.key;
    EXPECT_EQ(usage->name, c.name);
    EXPECT_EQ(usage->processes, c.processes) << c.key;
  }
}

TEST(TopAppsKnownAppsTest, ProgramsOfDesktopEntriesWithTheirNames) {
  test::TempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir / "a" / "applications");
  std::filesystem::create_directories(dir / "b" / "applications");
  std::ofstream(bin / "writer") << "#!/bin/sh\n";
  std::filesystem::permissions(bin / "writer", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(bin / "writer", bin / "writer-link");
  std::ofstream(dir / "a" / "applications" / "writer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer-link %U\n";
  std::ofstream(dir / "b" / "applications" / "writer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Other Writer\nExec=" << (bin / "writer").string() << "\n";
  std::ofstream(dir / "a" / "applications" / "hidden.desktop")
      << "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\nExec=/bin/sh\n";
  const auto known = knownAppsFromDesktopEntries({dir / "a", dir / "b"}, bin.string());
  // Known by its program and by its desktop id; the first folder wins for both.
  EXPECT_EQ(known, (TopAppsKnownApps{{std::filesystem::canonical(bin / "writer").string(), "Writer"},
                                     {"desktop:writer", "Writer"}}));
}

}  // namespace
}  // namespace quorvale
