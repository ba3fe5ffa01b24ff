#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "QuorvaleUnlockCore/storage/CredentialStore.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
bool allZero(const std::vector<std::uint8_t>& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
bool contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

struct CredentialStoreFixture : ::testing::Test {
  test::TempDir temp;
  fs::path folder = temp / "Quorvale Unlock";
  std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
  std::atomic<double> now{100.0};
  Vault vault{store, std::make_shared<test::AnsweringOwnerCheck>(), [] { return false; },
              [this] { return now.load(); }};
  std::shared_ptr<test::RecordingInjector> injector = std::make_shared<test::RecordingInjector>();
  CredentialStore credentials{folder / "Password.sealed", vault, injector};

  void SetUp() override { ASSERT_TRUE(vault.unlock("test").get()); }
};

TEST_F(CredentialStoreFixture, SaveSealsTheBytesAndWipesTheCallersBuffer) {
  auto password = bytes("correct h\u00f6rse");
  ASSERT_TRUE(credentials.save(password));
  EXPECT_TRUE(allZero(password));
  EXPECT_TRUE(credentials.hasSavedPassword());

  now = 900.0;
  ASSERT_TRUE(credentials.typeSavedPassword([] { return true; }));
  EXPECT_EQ(injector->typed, std::vector<std::string>{"correct h\u00f6rse"});
  EXPECT_EQ(vault.lastActivityAt(), 900.0);  // typing counts as use of the vault
}

TEST_F(CredentialStoreFixture, RefusalsStillWipeAndWriteNothing) {
  std::vector<std::uint8_t> empty;
  EXPECT_EQ(credentials.save(empty).error(), StorageError(CredentialError::empty));
  EXPECT_EQ(message(CredentialError::empty), "The password is empty.");

  vault.lock();
  auto password = bytes("hunter2");
  EXPECT_EQ(credentials.save(password).error(), StorageError(VaultError::locked));
  EXPECT_TRUE(allZero(password));
  EXPECT_FALSE(credentials.hasSavedPassword());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CredentialStoreFixture, TypingFailuresComeBackUnchanged) {
  auto result = credentials.typeSavedPassword([] { return true; });
  EXPECT_EQ(result.error(), StorageError(CredentialError::none));
  EXPECT_EQ(message(result.error()), "No password is saved.");

  auto password = bytes("hunter2");
  ASSERT_TRUE(credentials.save(password));
  EXPECT_EQ(credentials.typeSavedPassword([] { return false; }).error(), StorageError(KeystrokeError::notLocked));
  injector->failWith = KeystrokeError::noAccessibility;
  EXPECT_EQ(credentials.typeSavedPassword([] { return true; }).error(), StorageError(KeystrokeError::noAccessibility));
  EXPECT_TRUE(injector->typed.empty());

  vault.lock();
  EXPECT_EQ(credentials.typeSavedPassword([] { return true; }).error(), StorageError(VaultError::locked));
}

TEST_F(CredentialStoreFixture, WithSavedPasswordLendsTheBytes) {
  auto password = bytes("lent");
  ASSERT_TRUE(credentials.save(password));
  auto length = credentials.withSavedPassword([](std::span<const std::uint8_t> b) { return b.size(); });
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, 4U);
}

TEST_F(CredentialStoreFixture, NoPlaintextPasswordOrKeyReachesTheSupportFolderOrAnErrorText) {
  const std::string known = "Zebra-Quartz-7731!";
  auto password = bytes(known);
  // Whatever the storage code prints on the way is its log.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(credentials.save(password));
  ASSERT_TRUE(credentials.typeSavedPassword([] { return true; }));
  const std::vector<std::uint8_t> key = *store->item;

  // Error texts of every failure path on the way.
  std::vector<std::string> texts;
  texts.push_back(message(credentials.typeSavedPassword([] { return false; }).error()));
  {
    std::ofstream damage(folder / "Password.sealed", std::ios::binary | std::ios::app);
    damage << "x";
  }
  texts.push_back(message(credentials.typeSavedPassword([] { return true; }).error()));
  texts.push_back(::testing::internal::GetCapturedStdout());
  texts.push_back(::testing::internal::GetCapturedStderr());

  std::size_t filesSeen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    if (!entry.is_regular_file()) continue;
    ++filesSeen;
    const auto content = fileBytes(entry.path());
    EXPECT_FALSE(contains(content, bytes(known))) << entry.path();
    EXPECT_FALSE(contains(content, key)) << entry.path();
  }
  EXPECT_EQ(filesSeen, 1U);
  const std::string keyText(key.begin(), key.end());
  for (const auto& text : texts) {
    EXPECT_EQ(text.find(known), std::string::npos) << text;
    EXPECT_EQ(text.find(keyText), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvale
