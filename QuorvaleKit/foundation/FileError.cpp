#include "QuorvaleKit/foundation/FileError.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>

namespace quorvale {

std::string FileError::message() const {
  const std::string name = std::filesystem::path(path).filename().string();
  return fmt::format("Couldn\u2019t {} \u201c{}\u201d: {}.", operation, name,
                     reason.empty() ? std::string(std::strerror(code)) : reason);
}

}  // namespace quorvale
