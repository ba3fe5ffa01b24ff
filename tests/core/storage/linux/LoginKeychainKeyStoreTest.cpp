#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "QuorvaleUnlockCore/storage/linux/LoginKeychainKeyStore.h"
#include "tests/support/PrivateKeyring.h"

namespace quorvale {
namespace {

// One keyring for the whole program: libsecret and GDBus keep their session connection for the process.
test::PrivateKeyring* keyring = nullptr;

class LoginKeychainKeyStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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

}  // namespace
}  // namespace quorvale
