#pragma once
// What a click on the menu-bar item (or a session of it) does to its panel. A click that
// closed the panel while the button was down cannot re-open it for the next 0.4 s.

#include <optional>

namespace quorvale {

struct MenuBarClickRules {
  enum class Step { none, open, close, endSession };

  // The bounce window after a click-close, in seconds.
  static constexpr double reopenWindow = 0.4;

  bool isOpen = false;
  // Uptime (seconds) of the last close made while a mouse button was down.
  std::optional<double> closedByClickAt;

  bool justClosed(double now) const;
  Step stepForClick(double now) const;
  Step stepForSessionBegan(double now) const;
  Step stepForSessionEnded(bool pointerInPanel, bool mouseDown) const;

  void opened() { isOpen = true; }
  // False (and no change) when already closed; a close without the click flag keeps an older time.
  bool closed(bool byClick, double now);

  friend bool operator==(const MenuBarClickRules&, const MenuBarClickRules&) = default;
};

}  // namespace quorvale
