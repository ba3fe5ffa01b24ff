#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/system/InstallLocation.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using namespace InstallLocation;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

struct Env {
  std::map<std::string, std::string> values;
  UserFolders::Environment get() const {
    return [this](const char* name) -> const char* {
      const auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
  }
};

TEST(InstallLocation, InstallFoldersAtAnyDepthButNotTheFoldersThemselves) {
  const fs::path home = "/home/ada";
  const std::vector<std::pair<fs::path, bool>> cases{
      {"/usr/bin/quorvale-unlock", true},
      {"/usr/local/bin/quorvale-unlock", true},
      {"/opt/quorvale/bin/quorvale-unlock", true},
      {"/home/ada/.local/bin/quorvale-unlock", true},
      {"/home/ada/Applications/Quorvale.AppImage", true},
      {"/home/ada/Applications/sub/deeper/Quorvale.AppImage", true},
      {"/home/ada/Applications/", false},
      {"/home/ada/Applications", false},
      {"/usr", false},
      {"/opt/", false},
      {"/home/ada/Downloads/Quorvale.AppImage", false},
      {"/home/ada/ApplicationsOld/Quorvale.AppImage", false},
      {"/usr2/bin/x", false},
      {"/optional/x", false},
      {"/home/ada/.localx/bin/x", false},
      {"/home/bob/.local/bin/x", false},
      {"/home/ada/Applications/../Downloads/x", false},
      {"/tmp/.mount_Quorva/usr/bin/quorvale-unlock", false},
      {"/media/ada/STICK/Quorvale.AppImage", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(isInApplications(path, home), expected) << path;
  EXPECT_TRUE(isInApplications("/home/ada/./Applications/x", "/home/ada/"));
}

TEST(InstallLocation, RemovableMediaCountOnlyWhenReadOnly) {
  auto readOnly = [](const fs::path&) { return true; };
  auto writable = [](const fs::path&) { return false; };
  const std::vector<std::tuple<fs::path, bool, bool>> cases{
      {"/media/ada/DISK/Quorvale.AppImage", true, true},
      {"/run/media/ada/DISK/Quorvale.AppImage", true, true},
      {"/media/ada/DISK/Quorvale.AppImage", false, false},
      {"/media", true, false},
      {"/mediax/a", true, false},
      {"/home/ada/Downloads/Quorvale.AppImage", true, false},
  };
  for (const auto& [path, ro, expected] : cases) {
    EXPECT_EQ(isOnDiskImage(path, ro ? std::function<bool(const fs::path&)>(readOnly) : writable), expected) << path;
  }
  EXPECT_FALSE(volumeIsReadOnly("/nonexistent/path/at/all"));
}

TEST(InstallLocation, LaunchedFromTheImageItself) {
  Env env;
  EXPECT_EQ(launchedURL(env.get()), std::nullopt);
  env.values["APPIMAGE"] = "relative.AppImage";
  EXPECT_EQ(launchedURL(env.get()), std::nullopt);
  env.values["APPIMAGE"] = "/home/ada/Downloads/Quorvale.AppImage";
  EXPECT_EQ(launchedURL(env.get()), fs::path("/home/ada/Downloads/Quorvale.AppImage"));
}

TEST(InstallLocation, DestinationIsTheSystemFolderOrTheUsersOwn) {
  test::TempDir dir;
  EXPECT_EQ(destinationFolder(dir.path(), [](const fs::path&) { return true; }), fs::path("/usr/local/bin"));
  const auto mine = destinationFolder(dir.path(), [](const fs::path&) { return false; });
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine, dir / ".local/bin");
  EXPECT_TRUE(fs::is_directory(*mine));
  // A file where the folder should be: the error, not a crash or a silent success.
  test::TempDir blocked;
  write(blocked / ".local", "not a folder");
  const auto failed = destinationFolder(blocked.path(), [](const fs::path&) { return false; });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().description.find(".local/bin"), std::string::npos);
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.values["XDG_DATA_HOME"] = (dir / "data").string();
    env.values["HOME"] = (dir / "home").string();
    // trash() reads the process environment when the install replaces a copy.
    setenv("XDG_DATA_HOME", env.values["XDG_DATA_HOME"].c_str(), 1);
    fs::create_directories(dir / "dest");
  }
  test::TempDir dir;
  Env env;
};

TEST_F(InstallTest, MovesFromAWritableFolderAndCopiesFromReadOnlyMedia) {
  write(dir / "Downloads/Quorvale.AppImage", "program app.kelpmarrows.unlock v2");
  const auto moved = install(dir / "Downloads/Quorvale.AppImage", dir / "dest", "app.kelpmarrows.unlock");
  ASSERT_TRUE(moved) << moved.error().description;
  EXPECT_EQ(*moved, dir / "dest/Quorvale.AppImage");
  EXPECT_EQ(slurp(*moved), "program app.kelpmarrows.unlock v2");
  EXPECT_FALSE(fs::exists(dir / "Downloads/Quorvale.AppImage"));

  // A read-only volume outside the removable-media folders is no disk image: still a move.
  write(dir / "media/Other.AppImage", "other");
  const auto other =
      install(dir / "media/Other.AppImage", dir / "dest", std::nullopt, [](const fs::path&) { return true; });
  ASSERT_TRUE(other);
  EXPECT_EQ(slurp(*other), "other");
  EXPECT_FALSE(fs::exists(dir / "media/Other.AppImage"));
}

TEST_F(InstallTest, AnOlderCopyOfThisApplicationGoesToTheTrash) {
  write(dir / "dest/Quorvale.AppImage", std::string("old\0", 4) + "app.kelpmarrows.unlock old");
  write(dir / "Downloads/Quorvale.AppImage", "new app.kelpmarrows.unlock");
  const auto installed = install(dir / "Downloads/Quorvale.AppImage", dir / "dest", "app.kelpmarrows.unlock");
  ASSERT_TRUE(installed) << installed.error().description;
  EXPECT_EQ(slurp(*installed), "new app.kelpmarrows.unlock");
  EXPECT_EQ(slurp(dir / "data/Trash/files/Quorvale.AppImage"), std::string("old\0", 4) + "app.kelpmarrows.unlock old");
  const auto note = slurp(dir / "data/Trash/info/Quorvale.AppImage.trashinfo");
  EXPECT_TRUE(note.starts_with("[Trash Info]\nPath=" + (dir / "dest/Quorvale.AppImage").string() + "\nDeletionDate="))
      << note;
}

TEST_F(InstallTest, AnotherProgramOfTheSameNameIsNeverReplaced) {
  write(dir / "dest/Quorvale.AppImage", "someone else's program");
  write(dir / "Downloads/Quorvale.AppImage", "new app.kelpmarrows.unlock");
  for (const auto& id : {std::optional<std::string>("app.kelpmarrows.unlock"), std::optional<std::string>()}) {
    const auto result = install(dir / "Downloads/Quorvale.AppImage", dir / "dest", id);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description.find("already"), std::string::npos);
    EXPECT_EQ(slurp(dir / "dest/Quorvale.AppImage"), "someone else's program");
    EXPECT_TRUE(fs::exists(dir / "Downloads/Quorvale.AppImage"));
    EXPECT_FALSE(fs::exists(dir / "data/Trash/files/Quorvale.AppImage"));
  }
}

TEST_F(InstallTest, ACopyThatFailsLeavesNothingHalfWritten) {
  // The folder is a file: neither move nor copy can work.
  write(dir / "notafolder", "x");
  write(dir / "Downloads/Quorvale.AppImage", "new");
  const auto result = install(dir / "Downloads/Quorvale.AppImage", dir / "notafolder", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_TRUE(fs::exists(dir / "Downloads/Quorvale.AppImage"));
  EXPECT_EQ(slurp(dir / "notafolder"), "x");
}

TEST_F(InstallTest, TrashKeepsEachItemUnderItsOwnNameWithARestoreNote) {
  write(dir / "a/item name%", "first");
  write(dir / "b/item name%", "second");
  const auto first = trash(dir / "a/item name%", env.get());
  const auto second = trash(dir / "b/item name%", env.get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "data/Trash/files/item name%");
  EXPECT_EQ(*second, dir / "data/Trash/files/item name% 2");
  EXPECT_EQ(slurp(*second), "second");
  const auto note = slurp(dir / "data/Trash/info/item name% 2.trashinfo");
  EXPECT_NE(note.find("Path=" + (dir / "b").string() + "/item%20name%25\n"), std::string::npos) << note;
  EXPECT_FALSE(fs::exists(dir / "a/item name%"));

  const auto missing = trash(dir / "nothing-here", env.get());
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(dir / "data/Trash/info/nothing-here.trashinfo")) << "no note left for a failed move";
}

TEST(InstallLocation, CarriesIdentifierAcrossReadBlocks) {
  test::TempDir dir;
  std::string body(65536 - 5, 'x');
  body += "app.kelpmarrows.unlock";  // straddles the first 64 KiB block
  write(dir / "p", body);
  EXPECT_TRUE(carriesIdentifier(dir / "p", "app.kelpmarrows.unlock"));
  EXPECT_FALSE(carriesIdentifier(dir / "p", "app.kelpmarrows.dock"));
  EXPECT_FALSE(carriesIdentifier(dir / "missing", "app.kelpmarrows.unlock"));
  EXPECT_FALSE(carriesIdentifier(dir / "p", ""));
}

TEST(InstallLocation, RelaunchWaitsForTheProcessAndNeverRunsThePathAsScript) {
  test::TempDir dir;
  // A program whose path would run a command if it were pasted into the script.
  const fs::path program = dir / "it's \"$(touch pwned)\"; touch pwned2.sh";
  write(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
  ::chmod(program.c_str(), 0755);
  const auto args = relaunchArguments(4242, program);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[2].find(program.string()), std::string::npos);
  EXPECT_EQ(args[4], program.string());

  test::ChildProcess waited({"/bin/sleep", "30"});
  const std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  const bool spawned = spawnRelaunch(waited.pid(), program);
  fs::current_path(cwd);
  ASSERT_TRUE(spawned);
  usleep(400'000);
  EXPECT_FALSE(fs::exists(dir / "started")) << "still waiting for the process to end";
  waited.terminate();
  for (int i = 0; i < 100 && !fs::exists(dir / "started"); ++i) usleep(20'000);
  EXPECT_TRUE(fs::exists(dir / "started"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2.sh"));
}

class PretendPrompt final : public MovePrompt {
 public:
  OfferAnswer answer;
  std::vector<std::pair<std::string, std::string>> asked, failures;
  OfferAnswer askToMove(const std::string& m, const std::string& i) override {
    asked.emplace_back(m, i);
    return answer;
  }
  void showFailure(const std::string& m, const std::string& i) override { failures.emplace_back(m, i); }
};

class OfferTest : public ::testing::Test {
 protected:
  OfferTest() {
    context.defaults = &defaults;
    context.prompt = &prompt;
    context.home = dir / "home";
    // An AppImage started from Downloads: its runtime names the image, the program runs from its mount.
    context.program = "/tmp/.mount_Quorva/usr/bin/quorvale-unlock";
    env.values["APPIMAGE"] = (dir / "Downloads/Quorvale.AppImage").string();
    context.applicationID = "app.kelpmarrows.unlock";
    context.getenv = env.get();
    context.volumeIsReadOnly = [](const fs::path&) { return false; };
    context.writable = [](const fs::path&) { return false; };
    context.relaunch = [this](const fs::path& p) { relaunched.push_back(p); };
    write(env.values["APPIMAGE"], "program");
  }
  test::TempDir dir;
  Env env;
  InMemoryDefaultsStore defaults;
  PretendPrompt prompt;
  OfferContext context;
  std::vector<fs::path> relaunched;
};

TEST_F(OfferTest, DeclineRemembersOnlyWithTheBoxTicked) {
  prompt.answer = {false, false};
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::declined);
  EXPECT_FALSE(defaults.contains(declinedMoveKey));
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].first, "Move Quorvale Unlock to your applications?");
  EXPECT_EQ(prompt.asked[0].second,
            "Among your applications, the desktop keeps what you allow it, and updates install in place.");

  prompt.answer = {false, true};
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::declined);
  EXPECT_EQ(defaults.boolean(declinedMoveKey), true);
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::notNeeded);
  EXPECT_EQ(prompt.asked.size(), 2u);
  EXPECT_TRUE(relaunched.empty());
}

TEST_F(OfferTest, MoveInstallsRelaunchesAndDoesNotStoreTheBox) {
  prompt.answer = {true, true};
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::relaunched);
  EXPECT_FALSE(defaults.contains(declinedMoveKey));
  EXPECT_EQ(relaunched, std::vector<fs::path>{dir / "home/.local/bin/Quorvale.AppImage"});
  EXPECT_EQ(slurp(dir / "home/.local/bin/Quorvale.AppImage"), "program");
  // From there no offer comes.
  env.values["APPIMAGE"] = relaunched.front().string();
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::notNeeded);
  EXPECT_EQ(prompt.asked.size(), 1u);
}

TEST_F(OfferTest, TheImageTheUserStartedIsMovedNotItsMount) {
  const fs::path image = dir / "Downloads/Real.AppImage";
  write(image, "image");
  env.values["APPIMAGE"] = image.string();
  context.program = "/tmp/.mount_Real/usr/bin/quorvale-unlock";
  prompt.answer = {true, false};
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::relaunched);
  EXPECT_EQ(relaunched, std::vector<fs::path>{dir / "home/.local/bin/Real.AppImage"});
  EXPECT_FALSE(fs::exists(image));
}

TEST_F(OfferTest, OnlyAnAppImageFromElsewhereIsOffered) {
  struct Case {
    const char* name;
    std::optional<std::string> image;  // $APPIMAGE
    fs::path program;
    bool offered;
  };
  const fs::path home = context.home;
  const Case cases[] = {
      // A plain program would be parted from its models and helpers.
      {"plain program in a build folder", std::nullopt, "/tmp/x/bin/prog", false},
      {"plain program in Downloads", std::nullopt, dir / "Downloads/quorvale-unlock", false},
      {"installed plain program", std::nullopt, "/usr/bin/quorvale-unlock", false},
      {"relative image name", "Quorvale.AppImage", "/tmp/.mount_Q/usr/bin/quorvale-unlock", false},
      {"image already installed", (home / ".local/bin/Quorvale.AppImage").string(),
       "/tmp/.mount_Q/usr/bin/quorvale-unlock", false},
      {"image in Downloads", (dir / "Downloads/Quorvale.AppImage").string(), "/tmp/.mount_Q/usr/bin/quorvale-unlock",
       true},
      {"image on a stick", "/media/ada/DISK/Quorvale.AppImage", "/tmp/.mount_Q/usr/bin/quorvale-unlock", true},
  };
  prompt.answer = {false, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    if (c.image) {
      env.values["APPIMAGE"] = *c.image;
    } else {
      env.values.erase("APPIMAGE");
    }
    context.program = c.program;
    EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context),
              c.offered ? OfferOutcome::declined : OfferOutcome::notNeeded);
    EXPECT_EQ(prompt.asked.size(), c.offered ? 1u : 0u);
  }
  EXPECT_TRUE(relaunched.empty());
}

TEST_F(OfferTest, RemovableMediaTextAndAFailureAlert) {
  env.values["APPIMAGE"] = "/media/ada/DISK/Quorvale.AppImage";  // no such file: the copy fails
  context.volumeIsReadOnly = [](const fs::path&) { return true; };
  prompt.answer = {true, false};
  EXPECT_EQ(offerMoveIfNeeded("Quorvale Unlock", context), OfferOutcome::failed);
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_TRUE(prompt.asked[0].second.starts_with("It\u2019s running from removable media. "));
  EXPECT_TRUE(prompt.asked[0].second.ends_with("You can eject the media afterwards."));
  ASSERT_EQ(prompt.failures.size(), 1u);
  EXPECT_EQ(prompt.failures[0].first, "Quorvale Unlock couldn\u2019t be moved");
  EXPECT_TRUE(prompt.failures[0].second.ends_with(" You can move it into ~/.local/bin yourself instead."));
  EXPECT_TRUE(relaunched.empty());
}

}  // namespace
}  // namespace quorvale
