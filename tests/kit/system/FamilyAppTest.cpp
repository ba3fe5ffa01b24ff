#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/system/DesktopEntry.h"
#include "QuorvaleKit/system/FamilyApp.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(DesktopEntry, ReadsTheEntryGroupOnly) {
  test::TempDir dir;
  write(dir / "a.desktop",
        "# comment\n[Desktop Entry]\nName=Thing\nName[fr]=Chose\nExec=\"/opt/my app/run\" --x %U\n"
        "Categories=Development;IDE;\n\n[Desktop Action new]\nExec=/bin/false\nName=Other\n");
  const auto keys = DesktopEntry::readKeys(dir / "a.desktop");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->at("Name"), "Thing");
  EXPECT_EQ(keys->at("Exec"), "\"/opt/my app/run\" --x %U");
  EXPECT_EQ(keys->count("Name[fr]"), 0u);
  EXPECT_FALSE(DesktopEntry::readKeys(dir / "missing.desktop"));

  EXPECT_EQ(DesktopEntry::listValue("Development;IDE;"), (std::vector<std::string>{"Development", "IDE"}));
  EXPECT_EQ(DesktopEntry::listValue("A\\;B;;C"), (std::vector<std::string>{"A;B", "C"}));
}

TEST(DesktopEntry, AnEntryIsNeverWaitedOnNorReadBeyondItsCap) {
  test::TempDir dir;
  test::expectOutsideFilesRefused({{"an application's entry", dir / "a.desktop",
                                    [&] { return DesktopEntry::readKeys(dir / "a.desktop").has_value(); },
                                    "[Desktop Entry]\nName=Thing\n", DesktopEntry::kLargestEntry}});
}

TEST(DesktopEntry, DataFoldersAndLookupOrder) {
  test::TempDir dir;
  std::map<std::string, std::string> env{
      {"HOME", (dir / "home").string()},
      {"XDG_DATA_DIRS", (dir / "one").string() + ":relative:" + (dir / "two").string()}};
  auto getenv = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const auto folders = DesktopEntry::dataFolders(getenv);
  EXPECT_EQ(folders, (std::vector<fs::path>{dir / "home/.local/share", dir / "one", dir / "two"}));
  env.erase("XDG_DATA_DIRS");
  EXPECT_EQ(DesktopEntry::dataFolders(getenv),
            (std::vector<fs::path>{dir / "home/.local/share", "/usr/local/share", "/usr/share"}));

  write(dir / "two/applications/app.kelpmarrows.notes.desktop", "[Desktop Entry]\n");
  write(dir / "one/applications/app.kelpmarrows.notes.desktop", "[Desktop Entry]\n");
  EXPECT_EQ(DesktopEntry::find("app.kelpmarrows.notes", folders),
            dir / "one/applications/app.kelpmarrows.notes.desktop");
  for (const char* bad : {"", ".", "..", "../one/applications/app.kelpmarrows.notes", "a/b"}) {
    EXPECT_FALSE(DesktopEntry::find(bad, folders)) << bad;
  }
}

TEST(FamilyApp, InstalledAndRunningFollowTheDesktopEntry) {
  test::TempDir dir;
  // A program of our own, so that no other process on the machine runs it.
  const fs::path program = dir / "bin" / "notes-app";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  FamilyApp::Places places;
  places.dataFolders = {dir / "data"};
  places.searchPath = "/nonexistent:" + (dir / "bin").string();
  places.uid = ::getuid();

  EXPECT_FALSE(FamilyApp::installedURL("notes", places));
  EXPECT_FALSE(FamilyApp::isRunning("notes", places));

  write(dir / "data/applications/app.kelpmarrows.notes.desktop",
        "[Desktop Entry]\nType=Application\nExec=notes-app %U\n");
  EXPECT_EQ(FamilyApp::installedURL("notes", places), dir / "data/applications/app.kelpmarrows.notes.desktop");
  EXPECT_FALSE(FamilyApp::isRunning("notes", places)) << "installed but not running";

  test::ChildProcess running({program.string(), "30"});
  const auto pid = FamilyApp::isRunning("notes", places);
  ASSERT_TRUE(pid);
  EXPECT_EQ(*pid, running.pid());

  // Another user's process of the same program does not count.
  places.uid = ::getuid() + 1;
  EXPECT_FALSE(FamilyApp::isRunning("notes", places));
  places.uid = ::getuid();

  // Another family member is not this one, whatever runs.
  EXPECT_FALSE(FamilyApp::isRunning("dock", places));
  running.terminate();
  EXPECT_FALSE(FamilyApp::isRunning("notes", places));
}

}  // namespace
}  // namespace quorvale
