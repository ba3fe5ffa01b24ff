#pragma once
// Small checks on real files that storage tests share: a path's permission bits and a folder's listing.

#include <filesystem>
#include <string>
#include <vector>

namespace quorvale::test {

// The permission bits (07777) of what is at the path, following links; 0 when nothing is there.
unsigned fileMode(const std::filesystem::path& path);

// The names in a folder, sorted; hidden ones included.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

}  // namespace quorvale::test
