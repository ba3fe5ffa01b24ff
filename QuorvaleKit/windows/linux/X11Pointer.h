#pragma once
// What the menu-bar classes ask of the X server directly. The pointer's buttons as the server
// sees them, whichever client's window they are over: tray clicks arrive after the fact, so
// Qt's own button state cannot tell a press on the tray. Every call answers "not here" off X11.

#include <optional>

namespace quorvale {

// Whether any mouse button is down; none when the application does not run on X11.
std::optional<bool> x11PointerButtonsDown();

// Asks the window manager to keep a window on every workspace (_NET_WM_DESKTOP 0xFFFFFFFF):
// set before the window is mapped, and sent to the root for a mapped one. False off X11.
bool x11ShowOnAllWorkspaces(unsigned long window, bool mapped);

}  // namespace quorvale
