#pragma once
// A pipe read on the main loop as bytes come, a bounded amount at one turn so a writer that floods it
// leaves the loop its other work; its end is told once, after the last bytes. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class PipeReader {
 public:
  static constexpr std::size_t turnBytes = 262'144;

  // Takes the descriptor and closes it at the end or when the reader goes. `bytes` and `ended` run on the
  // loop; `ended` may let the reader go.
  PipeReader(MainLoop& loop, int fd, std::function<void(std::string_view)> bytes, std::function<void()> ended);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool atEnd() const { return fd_ < 0; }

 private:
  void readable();

  int fd_;
  std::function<void(std::string_view)> bytes_;
  std::function<void()> ended_;
  std::unique_ptr<DescriptorWatch> watch_;
};

}  // namespace quorvale
