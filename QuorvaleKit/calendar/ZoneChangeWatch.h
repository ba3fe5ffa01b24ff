#pragma once
// A watch on the system's time zone being changed. The zone lives in /etc/localtime, a link the zone
// tools replace by renaming a new one over it; setting the zone does not set the clock, so a clock
// watch alone never hears of it.

#include <filesystem>
#include <functional>

#include "QuorvaleKit/foundation/FileWatch.h"

namespace quorvale {

// Reports on the Qt main loop whenever the link is replaced or rewritten.
class ZoneChangeWatch {
 public:
  ZoneChangeWatch(std::filesystem::path localtime, std::function<void()> changed);

  bool watching() const { return watch_.started(); }

 private:
  FileWatch watch_;
};

}  // namespace quorvale
