#pragma once
// Replaces a file's content so that a reader sees the old or the new bytes, never a torn file:
// a temporary file created 0600 in the same folder, written, fsynced, then renamed over the target.
// The target ends up 0600 whatever its mode was; the folder must exist and keeps its mode.
// Temporaries of the same file left by a crashed writer more than a minute ago are removed first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "QuorvaleKit/foundation/FileError.h"

namespace quorvale {

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// Points where a test may make the atomic write fail, or stop dead as a crashed process would
// (leaving its temporary file behind and the target untouched).
enum class AtomicWriteStage { tempWritten, beforeRename };
struct AtomicWriteFault {
  enum class Action { proceed, fail, crash };
  Action action = Action::proceed;
  int code = 0;  // errno reported for fail
};

// Installs a fault hook for the life of the object; tests only, one at a time.
class ScopedAtomicWriteFault {
 public:
  explicit ScopedAtomicWriteFault(std::function<AtomicWriteFault(AtomicWriteStage)> hook);
  ~ScopedAtomicWriteFault();
  ScopedAtomicWriteFault(const ScopedAtomicWriteFault&) = delete;
  ScopedAtomicWriteFault& operator=(const ScopedAtomicWriteFault&) = delete;
};

}  // namespace quorvale
