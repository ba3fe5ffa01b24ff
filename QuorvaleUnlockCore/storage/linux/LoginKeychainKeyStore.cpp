#include "QuorvaleUnlockCore/storage/linux/LoginKeychainKeyStore.h"

#include <libsecret/secret.h>

namespace quorvale {

namespace {
// Matched by attributes alone, so an item another tool made with the same attributes is found too.
const SecretSchema* vaultKeySchema() {
  static const SecretSchema schema = {
      "app.kelpmarrows.unlock.VaultKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

KeychainError errorFrom(GError* error) {
  KeychainError result = KeychainError::status(error ? error->code : -1, error ? error->message : "");
  if (error) g_error_free(error);
  return result;
}

struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};
}  // namespace

bool LoginKeychainKeyStore::hasKey() {
  GError* error = nullptr;
  Attributes attributes(service_, account_);
  // SECRET_SEARCH_NONE: locked items are listed as they are, nothing is unlocked or loaded.
  GList* items = secret_password_searchv_sync(vaultKeySchema(), attributes.table, SECRET_SEARCH_NONE, nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  const bool found = items != nullptr;
  g_list_free_full(items, g_object_unref);
  return found;
}

std::expected<std::optional<SecretBytes>, KeychainError> LoginKeychainKeyStore::loadKey() {
  GError* error = nullptr;
  Attributes attributes(service_, account_);
  SecretValue* value = secret_password_lookupv_binary_sync(vaultKeySchema(), attributes.table, nullptr, &error);
  if (error != nullptr) return std::unexpected(errorFrom(error));
  if (value == nullptr) return std::optional<SecretBytes>{};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  if (data == nullptr) {
    secret_value_unref(value);
    return std::unexpected(KeychainError::unexpectedData());
  }
  SecretBytes bytes(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
  secret_value_unref(value);  // libsecret keeps secrets in its own wiped memory
  return std::optional<SecretBytes>(std::move(bytes));
}

std::expected<void, KeychainError> LoginKeychainKeyStore::saveKey(std::span<const std::uint8_t> bytes) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error != nullptr) return std::unexpected(errorFrom(error));
  Attributes attributes(service_, account_);
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
                                        "application/octet-stream");

  // Update first: an existing item keeps its label and only its secret changes.
  GList* items =
      secret_service_search_sync(service, vaultKeySchema(), attributes.table, SECRET_SEARCH_UNLOCK, nullptr, &error);
  std::expected<void, KeychainError> result;
  if (error != nullptr) {
    result = std::unexpected(errorFrom(error));
  } else if (items != nullptr) {
    if (!secret_item_set_secret_sync(SECRET_ITEM(items->data), value, nullptr, &error)) {
      result = std::unexpected(errorFrom(error));
    }
  } else if (!secret_password_storev_binary_sync(vaultKeySchema(), attributes.table, SECRET_COLLECTION_DEFAULT, kLabel,
                                                 value, nullptr, &error)) {
    result = std::unexpected(errorFrom(error));
  }
  g_list_free_full(items, g_object_unref);
  secret_value_unref(value);
  g_object_unref(service);
  return result;
}

std::expected<void, KeychainError> LoginKeychainKeyStore::deleteKey() {
  GError* error = nullptr;
  Attributes attributes(service_, account_);
  // False without an error means there was nothing to delete, which counts as deleted.
  secret_password_clearv_sync(vaultKeySchema(), attributes.table, nullptr, &error);
  if (error != nullptr) return std::unexpected(errorFrom(error));
  return {};
}

}  // namespace quorvale
