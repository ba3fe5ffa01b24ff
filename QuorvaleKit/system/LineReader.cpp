#include "QuorvaleKit/system/LineReader.h"

#include "QuorvaleKit/system/DevTool.h"

namespace quorvale {

std::vector<std::string> LineReader::append(std::string_view bytes) {
  std::vector<std::string> lines;
  std::lock_guard guard(lock_);
  while (!bytes.empty()) {
    const auto feed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, feed);
    if (discarding_) {
      // The rest of an oversized line: skip it up to its line feed.
      if (feed != std::string_view::npos) discarding_ = false;
    } else if (pending_.size() + piece.size() > cap_) {
      pending_.clear();
      pending_.shrink_to_fit();
      discarding_ = feed == std::string_view::npos;
    } else {
      pending_.append(piece);
      if (feed != std::string_view::npos) {
        lines.push_back(DevTool::repairUtf8(pending_));
        pending_.clear();
      }
    }
    if (feed == std::string_view::npos) break;
    bytes.remove_prefix(feed + 1);
  }
  return lines;
}

std::size_t LineReader::pendingSize() const {
  std::lock_guard guard(lock_);
  return pending_.size();
}

}  // namespace quorvale
