#pragma once
// One vault-sealed file: exactly the vault's box for its purpose, written atomically at mode 0600
// into a folder created 0700, read whole and opened by the vault.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "QuorvaleUnlockCore/storage/SecretBytes.h"
#include "QuorvaleUnlockCore/storage/StorageError.h"
#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale {

inline constexpr const char* kFacesFileName = "Faces.sealed";
inline constexpr const char* kPasswordFileName = "Password.sealed";

// "$XDG_DATA_HOME/Quorvale Unlock", with ~/.local/share when XDG_DATA_HOME is unset or not absolute.
std::filesystem::path unlockSupportFolder(const std::function<const char*(const char*)>& getenv = ::getenv);

class SealedFile {
 public:
  SealedFile(std::filesystem::path path, VaultPurpose purpose) : path_(std::move(path)), purpose_(purpose) {}

  const std::filesystem::path& path() const { return path_; }
  VaultPurpose purpose() const { return purpose_; }

  // Whether anything is at the path (a directory or a dangling link counts too).
  bool exists() const;
  // None when nothing is at the path; otherwise the opened plaintext.
  std::expected<std::optional<SecretBytes>, StorageError> read(const Vault& vault) const;
  // Seals first, so a locked vault fails before anything on disk is touched.
  std::expected<void, StorageError> write(std::span<const std::uint8_t> plaintext, const Vault& vault) const;
  // A missing file counts as removed.
  std::expected<void, StorageError> remove() const;

 private:
  std::filesystem::path path_;
  VaultPurpose purpose_;
};

}  // namespace quorvale
