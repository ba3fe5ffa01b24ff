#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <future>

#include "QuorvaleUnlockCore/storage/linux/LoginKeychainKeyStore.h"
#include "tests/support/PrivateKeyring.h"

namespace quorvale {
namespace {

// Its own program: once the collection is locked it stays locked, since unlocking it needs a prompt.
TEST(LoginKeychainKeyStoreLocked, HasKeyAnswersWithoutAPromptWhileTheCollectionIsLocked) {
  test::PrivateKeyring keyring;
  QUORVALE_REQUIRE(keyring.ok(), "gnome-keyring-daemon on a private session bus");
  for (const auto& [key, value] : keyring.environment()) ::setenv(key.c_str(), value.c_str(), 1);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);

  LoginKeychainKeyStore store;
  LoginKeychainKeyStore absent("app.kelpmarrows.unlock.vault", "nobody");
  std::vector<std::uint8_t> key(32, 0x42);
  ASSERT_TRUE(store.saveKey(key));

  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  GError* error = nullptr;
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
  g_list_free(objects);
  EXPECT_TRUE(secret_collection_get_locked(collection));

  // With no prompter anywhere, a call that tried to prompt would fail or hang, not answer.
  auto present = std::async(std::launch::async, [&] { return store.hasKey(); });
  auto missing = std::async(std::launch::async, [&] { return absent.hasKey(); });
  ASSERT_EQ(present.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(missing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(present.get());
  EXPECT_FALSE(missing.get());
  EXPECT_TRUE(secret_collection_get_locked(collection));

  g_object_unref(collection);
  g_object_unref(service);
}

}  // namespace
}  // namespace quorvale
