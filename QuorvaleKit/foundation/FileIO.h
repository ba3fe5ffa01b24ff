#pragma once
// Reading a whole file and making private folders, with the errno of the call that failed.
// The counterpart for writing is writeFileAtomically in AtomicFile.h.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "QuorvaleKit/foundation/FileError.h"

namespace quorvale {

// The file's bytes; the error's code is ENOENT when nothing is at the path.
std::expected<std::vector<std::uint8_t>, FileError> readWholeFile(const std::filesystem::path& path);

// Makes each missing folder of the path 0700 (umask or not); folders that exist keep their mode.
// ENOTDIR when something other than a folder stands in the way.
std::expected<void, FileError> createPrivateFolders(const std::filesystem::path& folder);

}  // namespace quorvale
