#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleUnlockCore/storage/UnlockDataEraser.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

struct EraserWorld {
  test::TempDir temp;
  fs::path folder = temp / "Quorvale Unlock";
  std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
  Vault vault{store, std::make_shared<test::AnsweringOwnerCheck>(), [] { return false; }};
  FaceStore faces{folder / "Faces.sealed", vault};
  CredentialStore password{folder / "Password.sealed", vault, std::make_shared<test::RecordingInjector>()};
  test::ManualMainLoop loop;
  int notifications = 0;
  Vault::Observation observation = vault.observeChanges(loop, [this](Vault&) { ++notifications; });

  int delivered() {
    loop.runPending();
    return notifications;
  }

  void saveBoth() {
    EXPECT_TRUE(vault.unlock("test").get());
    EXPECT_TRUE(faces.load());
    EXPECT_TRUE(faces.add(std::nullopt, "A", {FaceSample{{1.0F}, std::nullopt, 1.0, std::nullopt}}, "m", 1));
    std::vector<std::uint8_t> secret = {'p', 'w'};
    EXPECT_TRUE(password.save(secret));
  }
};

// Makes a removal fail the way it would on a real disk: a non-empty directory at the file's place.
void blockWithDirectory(const fs::path& path) {
  fs::remove(path);
  fs::create_directories(path / "inside");
}

TEST(UnlockDataEraser, OutcomeTable) {
  struct Case {
    const char* name;
    bool facesFail, passwordFail, keyFails;
    bool removedFaces, removedPassword, removedKey;
    std::vector<std::string> prefixes;
    bool vaultOpenAfter;
  };
  const std::vector<Case> cases = {
      {"everything removed", false, false, false, true, true, true, {}, false},
      {"key deletion fails", false, false, true, true, true, false, {"Key: "}, true},
      {"password file fails", false, true, false, true, false, false, {"Password: "}, false},
      {"faces file fails", true, false, false, false, true, false, {"Faces: "}, false},
      {"both files fail", true, true, false, false, false, false, {"Faces: ", "Password: "}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraserWorld w;
    w.saveBoth();
    const auto identitiesBefore = w.faces.identities();
    if (c.facesFail) blockWithDirectory(w.faces.file().path());
    if (c.passwordFail) blockWithDirectory(w.password.file().path());
    if (c.keyFails) w.store->deleteError = KeychainError::status(-1, "refused");

    const auto report = UnlockDataEraser::eraseAll(w.faces, w.password, w.vault, w.folder);
    EXPECT_EQ(report.removedFaces, c.removedFaces);
    EXPECT_EQ(report.removedPassword, c.removedPassword);
    EXPECT_EQ(report.removedKey, c.removedKey);
    ASSERT_EQ(report.problems.size(), c.prefixes.size());
    for (std::size_t i = 0; i < c.prefixes.size(); ++i)
      EXPECT_TRUE(report.problems[i].starts_with(c.prefixes[i])) << report.problems[i];
    EXPECT_EQ(report.isClean(), c.prefixes.empty());
    EXPECT_EQ(w.vault.isUnlocked(), c.vaultOpenAfter);
    EXPECT_EQ(w.delivered(), c.vaultOpenAfter ? 1 : 2);
    // The key leaves the store only together with both files.
    EXPECT_EQ(w.store->item.has_value(), !c.removedKey);
    if (c.facesFail) {
      EXPECT_EQ(w.faces.identities(), identitiesBefore);
    } else {
      EXPECT_TRUE(w.faces.isLoaded());
      EXPECT_TRUE(w.faces.identities().empty());
    }
    EXPECT_EQ(fs::exists(w.folder), c.facesFail || c.passwordFail);
  }
}

TEST(UnlockDataEraser, KeyFailureLineCarriesTheStoresText) {
  EraserWorld w;
  w.saveBoth();
  w.store->deleteError = KeychainError::status(3, "The collection is locked");
  const auto report = UnlockDataEraser::eraseAll(w.faces, w.password, w.vault, w.folder);
  EXPECT_EQ(report.problems, std::vector<std::string>{"Key: Keyring: The collection is locked"});
  // The vault stays usable with the same key: a new save works.
  std::vector<std::uint8_t> secret = {'n', 'e', 'w'};
  EXPECT_TRUE(w.password.save(secret));
}

TEST(UnlockDataEraser, NothingSavedIsCleanAndQuiet) {
  EraserWorld w;
  const auto report = UnlockDataEraser::eraseAll(w.faces, w.password, w.vault, w.folder);
  EXPECT_EQ(report, (UnlockDataEraser::Report{true, true, true, {}}));
  EXPECT_EQ(w.delivered(), 0);
}

TEST(UnlockDataEraser, FolderGoesOnlyWhenNothingVisibleRemains) {
  {
    EraserWorld w;
    w.saveBoth();
    std::ofstream(w.folder / ".hidden") << "x";
    EXPECT_TRUE(UnlockDataEraser::eraseAll(w.faces, w.password, w.vault, w.folder).isClean());
    EXPECT_FALSE(fs::exists(w.folder));
  }
  {
    EraserWorld w;
    w.saveBoth();
    std::ofstream(w.folder / "notes.txt") << "x";
    EXPECT_TRUE(UnlockDataEraser::eraseAll(w.faces, w.password, w.vault, w.folder).isClean());
    EXPECT_TRUE(fs::exists(w.folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(w.folder / "Faces.sealed"));
    EXPECT_FALSE(fs::exists(w.folder / "Password.sealed"));
  }
}

TEST(UnlockDataEraser, AfterACleanEraseANewKeyIsMadeAndFacesCanBeSavedAgain) {
  EraserWorld w;
  w.saveBoth();
  const auto oldKey = *w.store->item;
  ASSERT_TRUE(UnlockDataEraser::eraseAll(w.faces, w.password, w.vault, w.folder).isClean());
  auto locked = w.faces.add(std::nullopt, "B", {FaceSample{{1.0F}, std::nullopt, 1.0, std::nullopt}}, "m", 1);
  EXPECT_EQ(locked.error(), StorageError(VaultError::locked));
  ASSERT_TRUE(w.vault.unlock("again").get());
  EXPECT_NE(*w.store->item, oldKey);
  EXPECT_TRUE(w.faces.add(std::nullopt, "B", {FaceSample{{1.0F}, std::nullopt, 1.0, std::nullopt}}, "m", 1));
  EXPECT_TRUE(w.faces.hasSavedFaces());
}

}  // namespace
}  // namespace quorvale
