#pragma once
// Sends what the application has asked of the window system so far. Qt sends its X requests only
// when it handles events from the server, so a change made from a timer alone (a window's
// opacity) would otherwise wait for the next pointer move. Does nothing off X11.

namespace quorvale {

void flushWindowSystem();

}  // namespace quorvale
