#pragma once
// Splitting a child's output into lines with a cap on each line, so a child that never prints a
// line feed cannot grow memory without bound, and no byte is looked at twice.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

// Splits a stream of bytes into lines at line feeds; invalid UTF-8 becomes U+FFFD. A line that grows
// past the cap without a line feed is dropped up to its next line feed, so a child that never prints a
// line feed cannot grow memory without bound. Safe from any thread.
class LineReader {
 public:
  static constexpr std::size_t kDefaultCap = 8u << 20;
  explicit LineReader(std::size_t cap = kDefaultCap) : cap_(cap) {}
  std::vector<std::string> append(std::string_view bytes);
  std::size_t pendingSize() const;

 private:
  mutable std::mutex lock_;
  std::string pending_;
  bool discarding_ = false;
  std::size_t cap_;
};

}  // namespace quorvale
