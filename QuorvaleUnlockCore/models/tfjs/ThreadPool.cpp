#include "QuorvaleUnlockCore/models/tfjs/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "QuorvaleUnlockCore/models/PoolThreadRule.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "QuorvaleUnlockCore/models/linux/ProcCoreLoad.h"

namespace quorvale {

namespace tfjsgraph {

namespace {

// The cores this process may run on: a process held to a few cores (taskset, a container's cpuset) would
// otherwise size its pool for the whole machine, and pool threads sharing a core stall every layer.
int usableCores() {
  if (const auto allowed = ProcCoreLoad().allowedCores()) return int(allowed->size());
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

}  // namespace

// A layer handed to the pool waits for threads that must win a time slice: only cores with room help.
pthreadpool_t currentPool() {
  if (keptOnCaller.load() || !sharedPool().pool) return nullptr;
  static PoolThreadRule rule(std::make_shared<ProcCoreLoad>(), sharedPool().size);
  return rule.threads() > 1 ? sharedPool().pool : nullptr;
}

}  // namespace tfjsgraph

int ModelThreads::count() { return tfjsgraph::currentPool() ? tfjsgraph::sharedPool().size : 1; }
int ModelThreads::poolSize() { return tfjsgraph::sharedPool().size; }
void ModelThreads::keepOnCaller(bool onCaller) { tfjsgraph::keptOnCaller.store(onCaller); }

}  // namespace quorvale
