#pragma once
// Scripted unlock episodes with pretend services, printed as they run.

#include <ostream>

namespace quorvale {

// Runs every built-in episode; returns 0 when each ended as expected.
int runUnlockSimulation(std::ostream& out);

}  // namespace quorvale
