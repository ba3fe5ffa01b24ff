#include "QuorvaleKit/foundation/FileIO.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace quorvale {

namespace fs = std::filesystem;

namespace {
std::string sizeText(std::size_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return fmt::format("{} MB", bytes / (1024 * 1024));
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}
}  // namespace

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenedFile, FileError> openRegularFile(const fs::path& path, LinkPolicy links) {
  auto failure = [&](int code, std::string reason = {}) {
    return std::unexpected(FileError{code, "read", path.string(), std::move(reason)});
  };
  // A FIFO never blocks the open; what the descriptor is, not what the path was, decides.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkPolicy::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP && links == LinkPolicy::refuse) return failure(ELOOP, "it is a link, not a file");
    return failure(errno);
  }
  OpenedFile file(fd, 0);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (S_ISDIR(info.st_mode)) return failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return failure(EINVAL, "it isn\u2019t a regular file");
  return OpenedFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

std::expected<std::vector<std::uint8_t>, FileError> readWholeFile(const fs::path& path, std::size_t maxBytes,
                                                                  LinkPolicy links) {
  auto failure = [&](int code, std::string reason = {}) {
    return std::unexpected(FileError{code, "read", path.string(), std::move(reason)});
  };
  auto file = openRegularFile(path, links);
  if (!file) return std::unexpected(file.error());
  auto tooLarge = [&] {
    return failure(EFBIG, fmt::format("it is larger than the {} such a file may have", sizeText(maxBytes)));
  };
  if (file->size() > maxBytes) return tooLarge();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(file->size()));
  std::uint8_t chunk[16384];
  while (true) {
    const ssize_t n = ::read(file->fd(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (n == 0) break;
    // The file may have grown since it was opened.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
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

namespace {
constexpr int kSetAsideAttempts = 100;

// Moves without ever replacing; false with errno set.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: a link never replaces an existing name either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}
}  // namespace

bool setAsideUnreadable(const std::filesystem::path& file, const std::string& name) {
  const auto seconds = static_cast<long long>(::time(nullptr));
  for (int attempt = 1; attempt <= kSetAsideAttempts; ++attempt) {
    const std::string suffix = attempt == 1 ? std::string() : fmt::format("-{}", attempt);
    const auto target = file.parent_path() / fmt::format("{} (unreadable {}{}).json", name, seconds, suffix);
    if (moveWithoutReplacing(file, target)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

std::string fileUri(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : absolute.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace quorvale
