#include "QuorvaleUnlockCore/models/linux/ProcCoreLoad.h"

#include <sched.h>
#include <time.h>

#include <string>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

std::optional<std::vector<int>> ProcCoreLoad::allowedCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return std::nullopt;
  std::vector<int> cores;
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &allowed)) cores.push_back(core);
  }
  if (cores.empty()) return std::nullopt;
  return cores;
}

std::optional<CoreLoadSample> ProcCoreLoad::sample() {
  CoreLoadSample s;
  s.wallSeconds = now();
  timespec used{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return std::nullopt;
  s.processSeconds = double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
  // A machine with thousands of processors and interrupts stays well inside the cap.
  const auto bytes = readWholeFile("/proc/stat", std::size_t(4) << 20, LinkPolicy::follow);
  if (!bytes) return std::nullopt;
  s.cores = parseCoreTicks(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (s.cores.empty()) return std::nullopt;
  return s;
}

double ProcCoreLoad::now() { return monotonicUptime(); }

}  // namespace quorvale
