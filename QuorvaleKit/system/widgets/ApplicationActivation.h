#pragma once
// Tells the kit when the application becomes active, so what it watches (typing access) is
// read again when the user comes back to it.

class QGuiApplication;

namespace quorvale {

// Fires AccessibilityWatcher::applicationActivations() each time `app` becomes active.
// Once per process; later calls do nothing.
void forwardApplicationActivations(QGuiApplication& app);

}  // namespace quorvale
