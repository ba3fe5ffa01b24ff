#pragma once
// Reading a whole data file safely, making private folders, and keeping unreadable files aside,
// with the errno of the call that failed. The counterpart for writing is writeFileAtomically.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/FileError.h"

namespace quorvale {

// What a reader does with a link at the path. Our own data files refuse it; files we only read and
// do not own (dotfiles a manager such as stow keeps as links, a player's artwork) follow it, and
// what it names must still be a regular file.
enum class LinkPolicy { refuse, follow };

// A regular file opened for reading, closed when this goes.
class OpenedFile {
 public:
  OpenedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  OpenedFile(OpenedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenedFile& operator=(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }  // when it was opened
  // Hands the descriptor over; the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens the file at the path when it is a regular file. A FIFO or a device is refused without
// blocking (EINVAL), a link with ELOOP unless `links` follows it; ENOENT when nothing is at the
// path, EISDIR for a folder.
std::expected<OpenedFile, FileError> openRegularFile(const std::filesystem::path& path,
                                                     LinkPolicy links = LinkPolicy::refuse);

// The file's bytes when it is a regular file of at most maxBytes, opened as openRegularFile opens
// it; a larger file is refused with EFBIG.
std::expected<std::vector<std::uint8_t>, FileError> readWholeFile(const std::filesystem::path& path,
                                                                  std::size_t maxBytes,
                                                                  LinkPolicy links = LinkPolicy::refuse);

// Makes each missing folder of the path 0700 (umask or not); folders that exist keep their mode.
// ENOTDIR when something other than a folder stands in the way.
std::expected<void, FileError> createPrivateFolders(const std::filesystem::path& folder);

// Moves a file that could not be read aside as "<name> (unreadable <seconds since 1970>).json" in
// its folder (with "-2", "-3"… before ")" when that name is taken), never over another file;
// false when it could not be moved.
bool setAsideUnreadable(const std::filesystem::path& file, const std::string& name);

// The path as a "file:" address (made absolute), every byte outside the unreserved set and "/"
// percent-encoded, so a "?", "#" or "%" in a folder name cannot change how the address opens.
std::string fileUri(const std::filesystem::path& path);

}  // namespace quorvale
