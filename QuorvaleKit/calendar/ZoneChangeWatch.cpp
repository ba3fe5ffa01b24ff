#include "QuorvaleKit/calendar/ZoneChangeWatch.h"

#include <ctime>

namespace quorvale {

ZoneChangeWatch::ZoneChangeWatch(std::filesystem::path localtime, std::function<void()> changed)
    : watch_(std::move(localtime), [changed = std::move(changed)] {
        // The C library keeps the zone it read until told to look again.
        tzset();
        if (changed) changed();
      }) {
  watch_.start();
}

}  // namespace quorvale
