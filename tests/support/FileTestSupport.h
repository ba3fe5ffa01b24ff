#pragma once
// Small checks on real files that storage tests share: a path's permission bits and a folder's listing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// Runs `run` in a child process: as nobody (user and group 65534, no other groups) when this process
// is root, since root opens every file, and as this user otherwise. The child's exit status, or none
// when it could not become nobody or did not exit.
std::optional<int> exitStatusAsOutsider(const std::function<int()>& run);
inline constexpr unsigned kNobody = 65534;

// A reader of a file that someone else writes, and what it makes of the file at `file`.
struct OutsideFileCase {
  std::string what;
  std::filesystem::path file;
  // Runs the reader; true when what it returned shows the file was taken (a value read from it).
  std::function<bool()> reads;
  // Content the reader takes when the file holds it; with `cap`, the same content padded with `pad`
  // to one byte over the cap must be refused. No over-cap check when cap is 0.
  std::string content = {};
  std::size_t cap = 0;
  char pad = '\n';
};

// The first bytes of a PNG that announces width × height pixels and holds nothing more: what a
// picture bomb shows the reader of its header.
std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height);

// For each case: the reader takes the plain file, returns without a value when a FIFO stands in the
// file's place (never waiting on it), and refuses the file grown beyond its cap.
void expectOutsideFilesRefused(const std::vector<OutsideFileCase>& cases);

}  // namespace quorvale::test
