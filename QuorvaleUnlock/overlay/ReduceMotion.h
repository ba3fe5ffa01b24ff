#pragma once
// The desktop's Reduce Motion: animations switched off in the desktop's interface settings.

namespace quorvale {

// True when the desktop asks for no animations; false when it does not say (no schema installed).
bool desktopReducesMotion();

}  // namespace quorvale
