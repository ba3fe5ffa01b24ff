#include "QuorvaleKit/windows/MenuBarClickRules.h"

namespace quorvale {

bool MenuBarClickRules::justClosed(double now) const {
  return closedByClickAt.has_value() && now - *closedByClickAt < reopenWindow;
}

MenuBarClickRules::Step MenuBarClickRules::stepForClick(double now) const {
  if (isOpen) return Step::close;
  return justClosed(now) ? Step::none : Step::open;
}

MenuBarClickRules::Step MenuBarClickRules::stepForSessionBegan(double now) const {
  if (isOpen) return Step::endSession;
  return justClosed(now) ? Step::endSession : Step::open;
}

MenuBarClickRules::Step MenuBarClickRules::stepForSessionEnded(bool pointerInPanel, bool mouseDown) const {
  if (!isOpen) return Step::none;
  // A press inside the panel itself ends the session but must leave the panel up.
  if (pointerInPanel && mouseDown) return Step::none;
  return Step::close;
}

bool MenuBarClickRules::closed(bool byClick, double now) {
  if (!isOpen) return false;
  isOpen = false;
  if (byClick) closedByClickAt = now;
  return true;
}

}  // namespace quorvale
