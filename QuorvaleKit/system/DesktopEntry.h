#pragma once
// Reading the freedesktop desktop entries through which applications declare themselves:
// where an application's entry lies in the XDG data folders, its keys, and its program.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale::DesktopEntry {

// The keys of the "[Desktop Entry]" group, unlocalised; none when the file cannot be read, is no
// regular file or is larger than kLargestEntry.
inline constexpr std::size_t kLargestEntry = 1u << 20;
std::optional<std::map<std::string, std::string>> readKeys(const std::filesystem::path& file);

// The XDG data folders in lookup order: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS
// (default /usr/local/share:/usr/share); relative entries are skipped.
std::vector<std::filesystem::path> dataFolders(const UserFolders::Environment& getenv = ::getenv);

// "<folder>/applications/<id>.desktop" in the first folder that has it. An id with a slash,
// or "." or "..", finds nothing.
std::optional<std::filesystem::path> find(std::string_view id, const std::vector<std::filesystem::path>& folders);

// A list value split at unescaped ";" with empty items dropped ("A;B;" is A, B).
std::vector<std::string> listValue(std::string_view value);

// The program an entry runs: TryExec, else the first word of Exec (quotes honoured); a bare
// name is looked up on the given PATH. None when it names nothing that exists.
std::optional<std::filesystem::path> program(const std::map<std::string, std::string>& keys,
                                             std::string_view searchPath);

}  // namespace quorvale::DesktopEntry
