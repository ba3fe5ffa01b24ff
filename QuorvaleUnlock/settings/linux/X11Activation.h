#pragma once
// Handing the keyboard back on X11: the window manager's active window (_NET_ACTIVE_WINDOW) is
// read before the settings window comes up and asked to become active again when it closes.

#include <cstdint>
#include <memory>
#include <optional>

namespace quorvale {

class WindowActivation {
 public:
  virtual ~WindowActivation() = default;
  // The active top-level window of another program, if the window manager names one.
  virtual std::optional<std::uint64_t> activeWindow() = 0;
  // Asks the window manager to activate it; false when it cannot be asked.
  virtual bool activate(std::uint64_t window) = 0;
};

// None when no X server answers (Wayland, a console): the desktop then decides on its own.
std::unique_ptr<WindowActivation> makeX11Activation();

}  // namespace quorvale
