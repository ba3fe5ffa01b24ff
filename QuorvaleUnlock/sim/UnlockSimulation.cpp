#include "QuorvaleUnlock/sim/UnlockSimulation.h"

namespace quorvale {

int runUnlockSimulation(std::ostream& out) {
  out << "No episodes yet.\n";
  return 1;
}

}  // namespace quorvale
