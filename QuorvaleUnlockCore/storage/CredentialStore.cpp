#include "QuorvaleUnlockCore/storage/CredentialStore.h"

namespace quorvale {

CredentialStore::CredentialStore(std::filesystem::path file, Vault& vault, std::shared_ptr<KeystrokeInjecting> injector)
    : file_(std::move(file), VaultPurpose::password), vault_(vault), injector_(std::move(injector)) {}

std::expected<void, StorageError> CredentialStore::save(std::span<std::uint8_t> password) {
  if (password.empty()) return std::unexpected(CredentialError::empty);
  auto written = file_.write(password, vault_);
  wipeBytes(password);
  return written;
}

std::expected<SecretBytes, StorageError> CredentialStore::openSavedPassword() {
  if (!file_.exists()) return std::unexpected(CredentialError::none);
  auto opened = file_.read(vault_);
  if (!opened) return std::unexpected(opened.error());
  if (!opened->has_value()) return std::unexpected(CredentialError::none);
  vault_.noteActivity();
  return std::move(**opened);
}

std::expected<void, StorageError> CredentialStore::typeSavedPassword(const std::function<bool()>& stillLocked) {
  auto opened = openSavedPassword();
  if (!opened) return std::unexpected(opened.error());
  if (!injector_) {
    opened->wipe();
    return std::unexpected(KeystrokeError::noAccessibility);
  }
  auto typed = injector_->type(std::as_const(*opened).span(), stillLocked);
  opened->wipe();
  if (!typed) return std::unexpected(typed.error());
  return {};
}

}  // namespace quorvale
