#include "QuorvaleKit/foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace quorvale {

namespace fs = std::filesystem;

std::expected<std::vector<std::uint8_t>, FileError> readWholeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileError{errno, "read", path.string()});
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16384];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(FileError{code, "read", path.string()});
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

std::expected<void, FileError> createPrivateFolders(const fs::path& folder) {
  if (folder.empty()) return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(FileError{ENOTDIR, "create the folder", folder.string()});
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = createPrivateFolders(folder.parent_path()); !parent) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);  // a umask may have taken bits the owner needs
  } else if (errno != EEXIST) {
    return std::unexpected(FileError{errno, "create the folder", folder.string()});
  }
  return {};
}

bool setAsideUnreadable(const std::filesystem::path& file, const std::string& name) {
  const auto seconds = static_cast<long long>(::time(nullptr));
  const auto target = file.parent_path() / fmt::format("{} (unreadable {}).json", name, seconds);
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: a link never replaces an existing name either.
  if (::link(file.c_str(), target.c_str()) != 0) return false;
  ::unlink(file.c_str());
  return true;
}

}  // namespace quorvale
