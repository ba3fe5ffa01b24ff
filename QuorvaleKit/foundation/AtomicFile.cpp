#include "QuorvaleKit/foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>

namespace quorvale {

namespace {
std::mutex hookMutex;
std::function<AtomicWriteFault(AtomicWriteStage)> faultHook;

AtomicWriteFault faultAt(AtomicWriteStage stage) {
  std::lock_guard guard(hookMutex);
  return faultHook ? faultHook(stage) : AtomicWriteFault{};
}

// A writer that died between mkstemp and the rename leaves its temporary behind; one older than
// this belongs to no write still running.
constexpr time_t kStaleTemporaryAge = 60;

bool isTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
  for (const char c : entry.substr(prefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Removes this file's own leftover temporaries ("." name "." and six letters or digits) that
// are regular files of this user and older than a minute.
void removeStaleTemporaries(const std::filesystem::path& folder, const std::string& fileName) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + fileName + ".";
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryOf(entry->d_name, prefix)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (now - info.st_mtime < kStaleTemporaryAge) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself already happened
  ::close(fd);
}
}  // namespace

ScopedAtomicWriteFault::ScopedAtomicWriteFault(std::function<AtomicWriteFault(AtomicWriteStage)> hook) {
  std::lock_guard guard(hookMutex);
  faultHook = std::move(hook);
}

ScopedAtomicWriteFault::~ScopedAtomicWriteFault() {
  std::lock_guard guard(hookMutex);
  faultHook = nullptr;
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  removeStaleTemporaries(folder, path.filename().string());
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp creates the file 0600 from the start, so it is never readable by others, even briefly.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(FileError{errno, "write", path.string()});
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  auto abandon = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(FileError{code, "write", path.string()});
  };

  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (const auto fault = faultAt(AtomicWriteStage::tempWritten); fault.action != AtomicWriteFault::Action::proceed) {
    if (fault.action == AtomicWriteFault::Action::crash) {
      ::close(fd);
      return std::unexpected(FileError{ECANCELED, "write", path.string()});
    }
    return abandon(fault.code);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (const auto fault = faultAt(AtomicWriteStage::beforeRename); fault.action != AtomicWriteFault::Action::proceed) {
    if (fault.action == AtomicWriteFault::Action::crash) {
      ::close(fd);
      return std::unexpected(FileError{ECANCELED, "write", path.string()});
    }
    return abandon(fault.code);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return std::unexpected(FileError{code, "write", path.string()});
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return std::unexpected(FileError{code, "write", path.string()});
  }
  syncFolder(folder);
  return {};
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view text) {
  return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quorvale
