#include "QuorvaleUnlockCore/storage/SealedFile.h"

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/UserFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvale {

namespace fs = std::filesystem;

namespace {
// Creates each missing folder 0700; an existing folder keeps its mode.
std::expected<void, FileError> createFolders(const fs::path& folder) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(FileError{ENOTDIR, "create the folder", folder.string()});
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = createFolders(folder.parent_path()); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(FileError{errno, "create the folder", folder.string()});
  }
  return {};
}
}  // namespace

fs::path unlockSupportFolder(const std::function<const char*(const char*)>& getenv) {
  return UserFolders::dataHome(getenv) / "Quorvale Unlock";
}

bool SealedFile::exists() const {
  struct stat info {};
  return ::lstat(path_.c_str(), &info) == 0;
}

std::expected<std::optional<SecretBytes>, StorageError> SealedFile::read(const Vault& vault) const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<SecretBytes>{};
    return std::unexpected(FileError{errno, "read", path_.string()});
  }
  std::vector<std::uint8_t> box;
  std::uint8_t chunk[16384];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(FileError{code, "read", path_.string()});
    }
    if (n == 0) break;
    box.insert(box.end(), chunk, chunk + n);
  }
  ::close(fd);
  auto opened = vault.open(box, purpose_);
  if (!opened) return std::unexpected(opened.error());
  return std::optional<SecretBytes>(std::move(*opened));
}

std::expected<void, StorageError> SealedFile::write(std::span<const std::uint8_t> plaintext, const Vault& vault) const {
  auto box = vault.seal(plaintext, purpose_);
  if (!box) return std::unexpected(box.error());
  if (auto folder = createFolders(path_.parent_path()); !folder) return std::unexpected(folder.error());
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
