#include "QuorvaleKit/system/LockScreenSpace.h"

namespace quorvale {

bool LockScreenSpaces::ensureSpace() {
  if (spaceMade) return true;
  if (!backend || !backend->isAvailable()) return false;
  backend->createSpace(LockScreenSpaceBackend::absoluteLevel);
  spaceMade = true;
  return true;
}

LockScreenSpaces& LockScreenSpaces::process() {
  static LockScreenSpaces spaces{std::make_shared<UnavailableLockScreenSpace>(), false};
  return spaces;
}

}  // namespace quorvale
