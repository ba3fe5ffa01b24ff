#pragma once
// Reading a whole data file safely, making private folders, and keeping unreadable files aside,
// with the errno of the call that failed. The counterpart for writing is writeFileAtomically.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/FileError.h"

namespace quorvale {

// The file's bytes when it is a regular file of at most maxBytes. A link at the path, a FIFO or a
// device is refused without blocking (ELOOP for a link, EINVAL otherwise), a larger file with EFBIG;
// ENOENT when nothing is at the path, EISDIR for a folder.
std::expected<std::vector<std::uint8_t>, FileError> readWholeFile(const std::filesystem::path& path,
                                                                  std::size_t maxBytes);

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
