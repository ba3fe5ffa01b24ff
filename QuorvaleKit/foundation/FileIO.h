#pragma once
// Reading a whole file and making private folders, with the errno of the call that failed.
// The counterpart for writing is writeFileAtomically in AtomicFile.h.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/FileError.h"

namespace quorvale {

// The file's bytes; the error's code is ENOENT when nothing is at the path.
std::expected<std::vector<std::uint8_t>, FileError> readWholeFile(const std::filesystem::path& path);

// Makes each missing folder of the path 0700 (umask or not); folders that exist keep their mode.
// ENOTDIR when something other than a folder stands in the way.
std::expected<void, FileError> createPrivateFolders(const std::filesystem::path& folder);

// Moves a file that could not be read aside as "<name> (unreadable <seconds since 1970>).json" in
// its folder, never over an earlier set-aside file; false when it could not be moved.
bool setAsideUnreadable(const std::filesystem::path& file, const std::string& name);

}  // namespace quorvale
