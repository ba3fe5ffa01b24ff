#include "QuorvaleUnlockCore/storage/SealedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {
// Many times the largest box the stores write (every face's embeddings); anything larger is not ours.
constexpr std::size_t kMaxSealedFileBytes = 64 * 1024 * 1024;
}  // namespace

fs::path unlockSupportFolder(const std::function<const char*(const char*)>& getenv) {
  return UserFolders::dataHome(getenv) / "Quorvale Unlock";
}

bool SealedFile::exists() const {
  struct stat info {};
  return ::lstat(path_.c_str(), &info) == 0;
}

std::expected<std::optional<SecretBytes>, StorageError> SealedFile::read(const Vault& vault) const {
  auto box = readWholeFile(path_, kMaxSealedFileBytes);
  if (!box) {
    if (box.error().code == ENOENT) return std::optional<SecretBytes>{};
    return std::unexpected(box.error());
  }
  auto opened = vault.open(*box, purpose_);
  if (!opened) return std::unexpected(opened.error());
  return std::optional<SecretBytes>(std::move(*opened));
}

std::expected<void, StorageError> SealedFile::write(std::span<const std::uint8_t> plaintext, const Vault& vault) const {
  auto box = vault.seal(plaintext, purpose_);
  if (!box) return std::unexpected(box.error());
  if (auto folder = createPrivateFolders(path_.parent_path()); !folder) return std::unexpected(folder.error());
  if (auto written = writeFileAtomically(path_, *box); !written) return std::unexpected(written.error());
  return {};
}

std::expected<void, StorageError> SealedFile::remove() const {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(FileError{errno, "remove", path_.string()});
  }
  return {};
}

}  // namespace quorvale
