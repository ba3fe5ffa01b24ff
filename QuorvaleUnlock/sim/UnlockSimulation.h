#pragma once
// Scripted unlock episodes with pretend services, printed as they run.

#include <ostream>

namespace quorvale {

// Runs every built-in episode through the coordinator on the Qt event loop; returns 0 when each
// ended as expected. A time scale above 1 runs the clock and every timer that many times faster.
int runUnlockSimulation(std::ostream& out, double timeScale = 1.0);

}  // namespace quorvale
