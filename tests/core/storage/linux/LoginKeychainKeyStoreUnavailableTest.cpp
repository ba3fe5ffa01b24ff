#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "QuorvaleUnlockCore/storage/linux/LoginKeychainKeyStore.h"
#include "tests/support/PrivateKeyring.h"

namespace quorvale {
namespace {

// Its own program: libsecret keeps its first session connection for the life of the process.
TEST(LoginKeychainKeyStoreUnavailable, NoSecretServiceOnTheBusGivesFalseAndStatusErrors) {
  test::PrivateKeyring session(/*startDaemon=*/false);
  QUORVALE_REQUIRE(session.ok(), "dbus-daemon for a private session bus");
  for (const auto& [key, value] : session.environment()) ::setenv(key.c_str(), value.c_str(), 1);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);

  LoginKeychainKeyStore store;
  EXPECT_FALSE(store.hasKey());
  auto loaded = store.loadKey();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, KeychainError::Kind::status);
  EXPECT_TRUE(loaded.error().message().starts_with("Keyring: "));
  EXPECT_GT(loaded.error().message().size(), std::string("Keyring: ").size());
  EXPECT_FALSE(store.saveKey(std::vector<std::uint8_t>(32, 1)));
  EXPECT_FALSE(store.deleteKey());

  // The vault passes the store's failure on unchanged and stays locked.
  class Yes final : public OwnerCheck {
    std::expected<void, OwnerCheckError> authenticate(const std::string&) override { return {}; }
  };
  Vault vault(std::make_shared<LoginKeychainKeyStore>(), std::make_shared<Yes>(), [] { return false; });
  auto result = vault.unlock("test").get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<KeychainError>(result.error().error));
  EXPECT_FALSE(vault.isUnlocked());
}

}  // namespace
}  // namespace quorvale
