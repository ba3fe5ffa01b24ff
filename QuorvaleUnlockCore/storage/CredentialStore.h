#pragma once
// The saved login password, sealed on disk and opened only to be typed. The plaintext lives in one
// buffer for one save or one typing run and is zeroed in place on every path.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/storage/SealedFile.h"

namespace quorvale {

class CredentialStore {
 public:
  CredentialStore(std::filesystem::path file, Vault& vault, std::shared_ptr<KeystrokeInjecting> injector);

  bool hasSavedPassword() const { return file_.exists(); }
  const SealedFile& file() const { return file_; }

  // Seals the caller's buffer (the only copy), then zeroes it whatever happened.
  std::expected<void, StorageError> save(std::span<std::uint8_t> password);
  // Opens the password, notes vault use and types it; stillLocked is asked as typing goes on.
  std::expected<void, StorageError> typeSavedPassword(const std::function<bool()>& stillLocked);
  std::expected<void, StorageError> remove() { return file_.remove(); }

  // Lends the opened password to `action` and wipes it afterwards.
  template <class Action>
  auto withSavedPassword(Action&& action)
      -> std::expected<std::invoke_result_t<Action, std::span<const std::uint8_t>>, StorageError> {
    auto opened = openSavedPassword();
    if (!opened) return std::unexpected(opened.error());
    if constexpr (std::is_void_v<std::invoke_result_t<Action, std::span<const std::uint8_t>>>) {
      std::forward<Action>(action)(std::as_const(*opened).span());
      opened->wipe();
      return {};
    } else {
      auto result = std::forward<Action>(action)(std::as_const(*opened).span());
      opened->wipe();
      return result;
    }
  }

 private:
  std::expected<SecretBytes, StorageError> openSavedPassword();

  SealedFile file_;
  Vault& vault_;
  std::shared_ptr<KeystrokeInjecting> injector_;
};

}  // namespace quorvale
