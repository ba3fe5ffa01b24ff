#include "QuorvaleUnlockCore/session/SessionUnlock.h"

#include <array>

namespace quorvale {

std::string_view rawValue(LockerRoute route) {
  switch (route) {
    case LockerRoute::unknown:
      return "unknown";
    case LockerRoute::session:
      return "session";
    case LockerRoute::typing:
      return "typing";
  }
  return "unknown";
}

bool desktopLockerObeysSession(std::string_view currentDesktop) {
  // GNOME Shell, Plasma's locker and Cinnamon's screen saver act on the session's Unlock signal.
  static constexpr std::array<std::string_view, 4> obeying{"GNOME", "KDE", "X-Cinnamon", "Cinnamon"};
  while (!currentDesktop.empty()) {
    const auto colon = currentDesktop.find(':');
    const std::string_view name = currentDesktop.substr(0, colon);
    for (const auto known : obeying) {
      if (name == known) return true;
    }
    if (colon == std::string_view::npos) break;
    currentDesktop.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace quorvale
