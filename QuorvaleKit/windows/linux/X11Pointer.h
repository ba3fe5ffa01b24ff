#pragma once
// The pointer as the X server sees it, whichever client's window it is over: the tray's
// clicks arrive after the fact, so Qt's own button state cannot tell a press on the panel.

#include <QPoint>
#include <optional>

namespace quorvale {

// Whether any mouse button is down; none when the application does not run on X11.
std::optional<bool> x11PointerButtonsDown();

}  // namespace quorvale
