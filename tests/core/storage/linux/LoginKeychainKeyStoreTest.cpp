#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/storage/linux/LoginKeychainKeyStore.h"
#include "tests/support/ElfHardening.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// One keyring for the whole program: libsecret and GDBus keep their session connection for the process.
test::PrivateKeyring* keyring = nullptr;

class LoginKeychainKeyStoreTest : public ::testing::Test {
 protected:
  // The process the memory scan starts to store its key works in the keyring it inherits.
  static bool storingProcess() { return std::getenv("QUORVALE_KEY_FILE") != nullptr; }
  static void SetUpTestSuite() {
    if (storingProcess()) return;
    keyring = new test::PrivateKeyring();
    if (!keyring->ok()) return;
    for (const auto& [key, value] : keyring->environment()) ::setenv(key.c_str(), value.c_str(), 1);
    // The private bus goes away before this process ends; that must not end the process.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
  }
  static void TearDownTestSuite() {
    delete keyring;
    keyring = nullptr;
  }
  void SetUp() override {
    if (storingProcess()) return;
    QUORVALE_REQUIRE(keyring != nullptr && keyring->ok(), "gnome-keyring-daemon on a private session bus");
    ASSERT_TRUE(store.deleteKey());
  }

  // The items with our attributes, as the Secret Service lists them.
  static std::vector<SecretItem*> items(const LoginKeychainKeyStore& s) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.service().c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(s.account().c_str()));
    GList* found = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    std::vector<SecretItem*> result;
    for (GList* l = found; l != nullptr; l = l->next) result.push_back(SECRET_ITEM(l->data));
    g_list_free(found);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return result;
  }
  static std::string label(SecretItem* item) {
    gchar* text = secret_item_get_label(item);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }
  static void release(std::vector<SecretItem*>& list) {
    for (auto* item : list) g_object_unref(item);
  }

  LoginKeychainKeyStore store;
};

std::vector<std::uint8_t> rawKey(std::uint8_t seed) {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 37);
  key[0] = 0x00;
  key[17] = 0x00;
  key[31] = 0xFF;
  return key;
}

TEST_F(LoginKeychainKeyStoreTest, NamesTheItemAfterTheApplication) {
  EXPECT_EQ(store.service(), "app.kelpmarrows.unlock.vault");
  EXPECT_EQ(store.account(), "vault-key");
}

TEST_F(LoginKeychainKeyStoreTest, ThirtyTwoRawBytesIncludingZerosRoundTrip) {
  EXPECT_FALSE(store.hasKey());
  auto none = store.loadKey();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  const auto key = rawKey(3);
  ASSERT_TRUE(store.saveKey(key));
  EXPECT_TRUE(store.hasKey());
  auto loaded = store.loadKey();
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(std::vector<std::uint8_t>((*loaded)->span().begin(), (*loaded)->span().end()), key);

  auto list = items(store);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(label(list[0]), "Quorvale Unlock");
  release(list);
}

TEST_F(LoginKeychainKeyStoreTest, SavingOverAnItemChangesOnlyItsBytes) {
  ASSERT_TRUE(store.saveKey(rawKey(1)));
  auto list = items(store);
  ASSERT_EQ(list.size(), 1U);
  ASSERT_TRUE(secret_item_set_label_sync(list[0], "Renamed by the user", nullptr, nullptr));
  release(list);

  const auto second = rawKey(99);
  ASSERT_TRUE(store.saveKey(second));
  list = items(store);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(label(list[0]), "Renamed by the user");
  release(list);
  auto loaded = store.loadKey();
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(std::vector<std::uint8_t>((*loaded)->span().begin(), (*loaded)->span().end()), second);
}

TEST_F(LoginKeychainKeyStoreTest, DeletingTwiceSucceedsAndOtherAccountsStay) {
  LoginKeychainKeyStore other("app.kelpmarrows.unlock.vault", "another-account");
  ASSERT_TRUE(other.saveKey(rawKey(5)));
  ASSERT_TRUE(store.saveKey(rawKey(7)));
  EXPECT_TRUE(store.deleteKey());
  EXPECT_TRUE(store.deleteKey());
  EXPECT_FALSE(store.hasKey());
  EXPECT_TRUE(other.hasKey());
  EXPECT_TRUE(other.deleteKey());
}

TEST_F(LoginKeychainKeyStoreTest, VaultUnlocksThroughTheRealKeyring) {
  class Yes final : public OwnerCheck {
    std::expected<void, OwnerCheckError> authenticate(const std::string&) override { return {}; }
  };
  auto keyStore = std::make_shared<LoginKeychainKeyStore>();
  Vault vault(keyStore, std::make_shared<Yes>(), [] { return false; });
  ASSERT_TRUE(vault.unlock("test").get());
  auto box = vault.seal(std::vector<std::uint8_t>{1, 2, 3}, VaultPurpose::faces);
  ASSERT_TRUE(box);
  EXPECT_TRUE(keyStore->hasKey());

  Vault again(keyStore, std::make_shared<Yes>(), [] { return true; });
  ASSERT_TRUE(again.unlock("test").get());
  EXPECT_TRUE(again.open(*box, VaultPurpose::faces));
}

// Run as a process of its own by the test below: stores the key read from the named file, so that
// the testing process never holds it outside pages a dump leaves out.
TEST_F(LoginKeychainKeyStoreTest, StoresTheKeyOfTheFileInTheEnvironment) {
  if (!storingProcess()) GTEST_SKIP() << "run by the memory scan below";
  const char* file = std::getenv("QUORVALE_KEY_FILE");
  SecretBytes key(32);
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::read(fd, key.data(), key.size()), 32);
  ::close(fd);
  ASSERT_TRUE(store.saveKey(key.span()));
}

// The key comes from the keyring on the vault's attempt thread, through libsecret and GDBus, whose
// first calls there would run the dynamic linker on that stack when binding lazily. After locking,
// no copy of the key is anywhere a core dump would hold.
TEST_F(LoginKeychainKeyStoreTest, AfterLockingNoCopyOfTheKeyIsLeftInMemory) {
  if (storingProcess()) GTEST_SKIP() << "the storing process";
  const auto linking = test::elfLinking("/proc/self/exe");
  ASSERT_TRUE(linking);
  EXPECT_TRUE(linking->bindNow && linking->relro) << "linked with -z now and -z relro";
  test::TempDir dir;
  SecretBytes key(32);
  ASSERT_EQ(::getentropy(key.data(), key.size()), 0);
  {
    const int fd = ::open((dir / "key").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, key.data(), key.size()), 32);
    ::close(fd);
  }
  {
    test::ChildProcess saver({std::filesystem::read_symlink("/proc/self/exe").string(),
                              "--gtest_filter=*StoresTheKeyOfTheFileInTheEnvironment"},
                             {{"QUORVALE_KEY_FILE", (dir / "key").string()}});
    ASSERT_EQ(saver.wait(60), 0);
  }
  std::filesystem::remove(dir / "key");
  Vault vault(std::make_shared<LoginKeychainKeyStore>(), std::make_shared<test::AnsweringOwnerCheck>(),
              [] { return true; });
  const auto unlocked = vault.unlock("to test").get();
  ASSERT_TRUE(unlocked) << unlocked.error().message();
  const std::vector<std::uint8_t> text{'h', 'i'};
  auto box = vault.seal(text, VaultPurpose::password);
  ASSERT_TRUE(box);
  ASSERT_TRUE(vault.open(*box, VaultPurpose::password));
  vault.lock();
  EXPECT_EQ(test::occurrencesInDumpedMemory(key.span()), 0u) << "after locking";
}

}  // namespace
}  // namespace quorvale
