#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "QuorvaleUnlockCore/storage/FaceStore.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<FaceSample> samples(float first = 0.5F) {
  return {FaceSample{{first, 0.25F}, "centre", 100.0, 0.9F},
          FaceSample{{0.1F, 0.2F}, std::nullopt, 101.0, std::nullopt}};
}

const std::string kUnreadablePrefix =
    "Your saved face couldn\u2019t be read, so nothing was changed (writing now would replace it). ";

struct FaceStoreFixture : ::testing::Test {
  test::TempDir temp;
  std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
  Vault vault{store, std::make_shared<test::AnsweringOwnerCheck>(), [] { return false; }};
  fs::path path = temp / "Quorvale Unlock" / "Faces.sealed";
  FaceStore faces{path, vault, [] { return 4242.0; }};

  void SetUp() override { ASSERT_TRUE(vault.unlock("test").get()); }

  std::vector<FaceIdentity> onDisk() {
    auto plaintext = SealedFile(path, VaultPurpose::faces).read(vault);
    EXPECT_TRUE(plaintext && plaintext->has_value());
    const auto& b = **plaintext;
    return *decodeFaceIdentities(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
};

TEST_F(FaceStoreFixture, NoFileLoadsEmptyAndAddWritesIt) {
  ASSERT_TRUE(faces.load());
  EXPECT_TRUE(faces.isLoaded());
  EXPECT_FALSE(faces.hasSavedFaces());
  auto added = faces.add(std::nullopt, "  Ada Lovelace \n", samples(), "faceres-1", 2);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->name, "Ada Lovelace");
  EXPECT_EQ(added->createdAt, 4242.0);
  EXPECT_TRUE(added->isEnabled);
  EXPECT_TRUE(faces.hasSavedFaces());
  EXPECT_EQ(onDisk(), faces.identities());

  FaceStore reopened(path, vault);
  ASSERT_TRUE(reopened.load());
  EXPECT_EQ(reopened.identities(), faces.identities());
}

TEST_F(FaceStoreFixture, NamesAreTrimmedAndFallBackToFace) {
  ASSERT_TRUE(faces.load());
  EXPECT_EQ(faces.add(std::nullopt, " \n", samples(), "m", 2)->name, "Face");
  EXPECT_EQ(faces.add(std::nullopt, "\u00a0\u3000Zo\u00eb\u2028", samples(), "m", 2)->name, "Zo\u00eb");
  const Uuid id = faces.identities()[1].id;
  ASSERT_TRUE(faces.rename(id, "   "));
  EXPECT_EQ(faces.identities()[1].name, "Zo\u00eb");
  ASSERT_TRUE(faces.rename(id, " Zoe "));
  EXPECT_EQ(onDisk()[1].name, "Zoe");
}

TEST_F(FaceStoreFixture, AddWithAnExistingIdReplacesSamplesAndKeepsIdentity) {
  ASSERT_TRUE(faces.load());
  auto first = *faces.add(std::nullopt, "Ada", samples(0.5F), "old-model", 2);
  ASSERT_TRUE(faces.setEnabled(false, first.id));
  auto updated = faces.add(first.id, "", samples(0.75F), "new-model", 3);
  ASSERT_TRUE(updated);
  ASSERT_EQ(faces.identities().size(), 1U);
  const FaceIdentity& stored = faces.identities()[0];
  EXPECT_EQ(stored.id, first.id);
  EXPECT_EQ(stored.name, "Ada");
  EXPECT_EQ(stored.createdAt, first.createdAt);
  EXPECT_FALSE(stored.isEnabled);
  EXPECT_EQ(stored.samples, samples(0.75F));
  EXPECT_EQ(stored.modelIdentifier, "new-model");
  EXPECT_EQ(stored.dimension, 3);
  EXPECT_EQ(*updated, stored);
  EXPECT_TRUE(faces.enabledIdentities().empty());
}

TEST_F(FaceStoreFixture, RemoveRewritesAndLeavesAnEmptyArray) {
  ASSERT_TRUE(faces.load());
  auto a = *faces.add(std::nullopt, "A", samples(), "m", 2);
  ASSERT_TRUE(faces.remove(Uuid::random()));
  EXPECT_EQ(onDisk().size(), 1U);
  ASSERT_TRUE(faces.remove(a.id));
  EXPECT_TRUE(faces.hasSavedFaces());
  EXPECT_TRUE(onDisk().empty());
  ASSERT_TRUE(faces.setEnabled(false, Uuid::random()));
  ASSERT_TRUE(faces.rename(Uuid::random(), "x"));
}

TEST_F(FaceStoreFixture, EmptyEnrolmentIsRefusedFirstEvenWhenNotOpened) {
  auto result = faces.add(std::nullopt, "A", {}, "m", 2);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "Nothing was captured.");
  auto notOpened = faces.add(std::nullopt, "A", samples(), "m", 2);
  ASSERT_FALSE(notOpened);
  EXPECT_EQ(message(notOpened.error()), "Your saved face hasn\u2019t been opened yet.");
  EXPECT_FALSE(faces.hasSavedFaces());
}

TEST_F(FaceStoreFixture, LockedVaultLoadChangesNothingAndLockedWriteKeepsTheList) {
  ASSERT_TRUE(faces.load());
  ASSERT_TRUE(faces.add(std::nullopt, "A", samples(), "m", 2));
  const auto before = fileBytes(path);
  vault.lock();
  FaceStore fresh(path, vault);
  auto load = fresh.load();
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error(), StorageError(VaultError::locked));
  EXPECT_FALSE(fresh.isLoaded());
  EXPECT_FALSE(fresh.loadFailure());

  auto add = faces.add(std::nullopt, "B", samples(), "m", 2);
  ASSERT_FALSE(add);
  EXPECT_EQ(add.error(), StorageError(VaultError::locked));
  EXPECT_EQ(faces.identities().size(), 1U);
  EXPECT_EQ(fileBytes(path), before);
}

TEST_F(FaceStoreFixture, UnreadableFileIsNeverOverwrittenUntilRemoved) {
  ASSERT_TRUE(faces.load());
  auto a = *faces.add(std::nullopt, "A", samples(), "m", 2);
  auto validJson = nlohmann::json::parse(*encodeFaceIdentities(faces.identities()));
  validJson[0].erase("isEnabled");
  const std::string missingKey = validJson.dump();
  auto sealedMissingKey = *vault.seal(
      std::span(reinterpret_cast<const std::uint8_t*>(missingKey.data()), missingKey.size()), VaultPurpose::faces);
  auto sealedGarbage = *vault.seal(std::vector<std::uint8_t>{'x', 'y'}, VaultPurpose::faces);
  auto otherFormat = sealedGarbage;
  otherFormat[0] = 9;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> content;
    std::string expectedText;
  };
  const std::string decodeText = FaceCodecError{}.message();
  const std::vector<Case> cases = {
      {"garbage bytes", {'n', 'o', 'p', 'e'}, std::string(message(VaultError::unknownFormat))},
      {"unknown format byte", otherFormat, std::string(message(VaultError::unknownFormat))},
      {"damaged box", std::vector<std::uint8_t>(sealedGarbage.begin(), sealedGarbage.end() - 1),
       std::string(message(VaultError::openFailed))},
      {"sealed garbage JSON", sealedGarbage, decodeText},
      {"an element without isEnabled", sealedMissingKey, decodeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.content.data()), static_cast<std::streamsize>(c.content.size()));
    }
    FaceStore store(path, vault);
    auto load = store.load();
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error(), StorageError(FaceStoreError::unreadable(c.expectedText)));
    EXPECT_EQ(store.loadFailure(), c.expectedText);
    EXPECT_TRUE(store.identities().empty());
    EXPECT_FALSE(store.isLoaded());

    const std::string refusal = kUnreadablePrefix + c.expectedText;
    EXPECT_EQ(message(store.add(std::nullopt, "B", samples(), "m", 2).error()), refusal);
    EXPECT_EQ(message(store.add(a.id, "B", samples(), "m", 2).error()), refusal);
    EXPECT_EQ(message(store.remove(a.id).error()), refusal);
    EXPECT_EQ(fileBytes(path), c.content);
  }
  FaceStore store(path, vault);
  EXPECT_FALSE(store.load());
  ASSERT_TRUE(store.removeAll());
  EXPECT_TRUE(store.isLoaded());
  EXPECT_FALSE(store.loadFailure());
  EXPECT_FALSE(store.hasSavedFaces());
  ASSERT_TRUE(store.add(std::nullopt, "Fresh", samples(), "m", 2));
  EXPECT_EQ(onDisk().size(), 1U);
}

TEST_F(FaceStoreFixture, EncodingFailureWritesNothingAndKeepsTheList) {
  ASSERT_TRUE(faces.load());
  ASSERT_TRUE(faces.add(std::nullopt, "A", samples(), "m", 2));
  const auto before = fileBytes(path);
  auto bad = samples();
  bad[0].embedding[0] = std::numeric_limits<float>::quiet_NaN();
  auto result = faces.add(std::nullopt, "B", bad, "m", 2);
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<FaceCodecError>(result.error()));
  EXPECT_EQ(faces.identities().size(), 1U);
  EXPECT_EQ(fileBytes(path), before);
}

}  // namespace
}  // namespace quorvale
