#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "QuorvaleUnlockCore/session/linux/EvdevSpaceKeyMonitor.h"
#include "QuorvaleUnlockCore/session/linux/X11Connection.h"
#include "QuorvaleUnlockCore/session/linux/XInputSpaceKeyMonitor.h"

namespace quorvale {

namespace {
bool onX11(const std::string& x11Display) {
  const char* sessionType = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool isWayland =
      (wayland != nullptr && *wayland != '\0') || (sessionType != nullptr && std::string(sessionType) == "wayland");
  return !isWayland && !effectiveX11Display(x11Display).empty();
}
}  // namespace

bool SpaceKeyFilter::counts(bool isSpace, Change change) {
  if (!isSpace) return false;
  switch (change) {
    case Change::up:
      spaceDown_ = false;
      return false;
    case Change::repeat:
      return false;
    case Change::down:
      if (spaceDown_) return false;  // held down: the server repeating it
      spaceDown_ = true;
      return true;
  }
  return false;
}

bool SpaceKeyMonitor::hasInputMonitoringAccess(const std::string& x11Display) {
  if (onX11(x11Display)) return XInputSpaceKeyMonitor::available(x11Display);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/input", ec)) {
    if (entry.path().filename().string().rfind("event", 0) == 0 && ::access(entry.path().c_str(), R_OK) == 0) {
      return true;
    }
  }
  return false;
}

std::unique_ptr<SpaceKeyMonitor> SpaceKeyMonitor::forSession(const std::string& x11Display) {
  if (onX11(x11Display)) return std::make_unique<XInputSpaceKeyMonitor>(x11Display);
  return std::make_unique<EvdevSpaceKeyMonitor>();
}

}  // namespace quorvale
