// Chooses the typing backend for the running session.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/session/linux/UInputKeystrokeInjector.h"
#include "QuorvaleUnlockCore/session/linux/X11Connection.h"
#include "QuorvaleUnlockCore/session/linux/X11KeystrokeInjector.h"

namespace quorvale {

std::unique_ptr<KeystrokeInjecting> makeSessionKeystrokeInjector(const std::string& x11Display) {
  const char* sessionType = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // On Wayland the X server (if any) is only Xwayland: its keys never reach the lock screen.
  const bool isWayland =
      (wayland != nullptr && *wayland != '\0') || (sessionType != nullptr && std::string(sessionType) == "wayland");
  if (!isWayland && !effectiveX11Display(x11Display).empty()) {
    return std::make_unique<X11KeystrokeInjector>(x11Display);
  }
  std::error_code ec;
  if (std::filesystem::exists("/dev/uinput", ec)) return std::make_unique<UInputKeystrokeInjector>();
  return std::make_unique<UnavailableKeystrokeInjector>();
}

}  // namespace quorvale
