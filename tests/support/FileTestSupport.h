#pragma once
// Small checks on real files that storage tests share: a path's permission bits and a folder's listing.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvale::test {

// The permission bits (07777) of what is at the path, following links; 0 when nothing is there.
unsigned fileMode(const std::filesystem::path& path);

// The names in a folder, sorted; hidden ones included.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// Runs `read` on a thread of its own and says whether it returned within `seconds` (generous: the
// answer is about hanging, not speed). When it did not, being blocked on the FIFO at `fifo`, a
// writer is opened on the FIFO so that the read ends and the test goes on instead of hanging.
bool returnsDespiteFifo(const std::filesystem::path& fifo, const std::function<void()>& read, double seconds = 60);

}  // namespace quorvale::test
