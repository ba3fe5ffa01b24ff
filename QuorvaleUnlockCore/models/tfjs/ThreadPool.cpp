#include "QuorvaleUnlockCore/models/tfjs/ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

namespace tfjsgraph {

namespace {

// The cores this process may run on: a process held to a few cores (taskset, a container's cpuset) would
// otherwise size its pool for the whole machine, and pool threads sharing a core stall every layer.
int usableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

struct SharedPool {
  pthreadpool_t pool = nullptr;
  int size = 1;
  SharedPool() {
    size = std::max(1, usableCores() / 2);
    if (const char* asked = std::getenv("QUORVALE_MODEL_THREADS")) {
      const int n = std::atoi(asked);
      if (n >= 1 && n < size) size = n;
    }
    if (size > 1) pool = pthreadpool_create(std::size_t(size));
    if (!pool) size = 1;
  }
  ~SharedPool() {
    if (pool) pthreadpool_destroy(pool);
  }
};

SharedPool& sharedPool() {
  static SharedPool pool;
  return pool;
}

std::atomic<bool> keptOnCaller{false};

// Threads that wait for a time slice stall every layer handed to the pool, so a machine with more runnable
// threads than cores (a build, say) runs predictions on the calling thread alone. The count includes the
// pool's own threads while they spin, which never exceed the cores.
bool coresToSpare() {
  static const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  // The kernel's file, read as every outside file is: never a FIFO, never without a cap.
  const auto bytes = readWholeFile("/proc/loadavg", 4096, LinkPolicy::follow);
  if (!bytes) return true;
  const std::string text(bytes->begin(), bytes->end());
  double one = 0, five = 0, fifteen = 0;
  int runnable = 0, total = 0;
  const int read = std::sscanf(text.c_str(), "%lf %lf %lf %d/%d", &one, &five, &fifteen, &runnable, &total);
  return read != 5 || runnable <= cores;
}

}  // namespace

pthreadpool_t currentPool() {
  if (keptOnCaller.load() || !sharedPool().pool) return nullptr;
  return coresToSpare() ? sharedPool().pool : nullptr;
}

}  // namespace tfjsgraph

int ModelThreads::count() { return tfjsgraph::currentPool() ? tfjsgraph::sharedPool().size : 1; }
int ModelThreads::poolSize() { return tfjsgraph::sharedPool().size; }
void ModelThreads::keepOnCaller(bool onCaller) { tfjsgraph::keptOnCaller.store(onCaller); }

}  // namespace quorvale
