#pragma once
// The vault key as one item of the desktop keyring (Secret Service, default collection), found by
// the string attributes "service" and "account". Synchronous libsecret calls: any thread.

#include <string>

#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale {

inline constexpr const char* kBundleIdentifier = "app.kelpmarrows.unlock";

class LoginKeychainKeyStore final : public VaultKeyStore {
 public:
  LoginKeychainKeyStore(std::string service = std::string(kBundleIdentifier) + ".vault",
                        std::string account = "vault-key")
      : service_(std::move(service)), account_(std::move(account)) {}

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  static constexpr const char* kLabel = "Quorvale Unlock";

  // Looks for the item without unlocking anything, so it never brings up a prompt.
  bool hasKey() override;
  std::expected<std::optional<SecretBytes>, KeychainError> loadKey() override;
  // Replaces the bytes of an existing item (its label stays); adds a labelled item when there is none.
  std::expected<void, KeychainError> saveKey(std::span<const std::uint8_t> bytes) override;
  std::expected<void, KeychainError> deleteKey() override;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace quorvale
