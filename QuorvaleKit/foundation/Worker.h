#pragma once
// A named strand of posted tasks, run one at a time and in order on one of two small shared thread pools;
// different workers run side by side. Results go back to the main loop in callbacks made with the owner's
// LifetimeGuard.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvale {

enum class WorkerPool {
  // Work that keeps a core busy or reads local files: as many threads as the process has cores, at most 4.
  compute,
  // Work that mostly waits on another program, the network or a device (git, gh, curl, PAM, a camera):
  // threads come as such work does, at most 8, and go again after a while without any. Tasks here end: a
  // descriptor read for as long as it is open is watched on the main loop instead.
  waiting,
  // A thread of the worker's own, made with it and joined when it goes, counted in no pool: for the one task
  // that runs a foreign event loop (a GLib one) for the worker's whole life, which would hold a pool thread
  // for as long.
  dedicated,
};

class Worker {
 public:
  // `idle`, when given, runs whenever no task waits, again and again while it returns true (each call a
  // turn of its own, so other workers get the pool in between); once it returns false the worker rests
  // until the next post or wake(). Names follow `area.job` within the kernel's 15 bytes ("kit.netpath",
  // "unlock.camera"): a pool thread shows its pool's name, and the name of the worker whose task it runs.
  explicit Worker(std::string name, std::function<bool()> idle = {});
  Worker(std::string name, WorkerPool pool, std::function<bool()> idle = {});
  // Lets the task in hand finish, drops the tasks still waiting, and returns once none of its tasks runs
  // (at once when called from one of its own tasks, which then ends the worker's work).
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Safe from any thread, the worker's own included.
  void post(std::function<void()> task);
  // Rouses a worker that rests because `idle` had nothing to do.
  void wake();
  const std::string& name() const { return name_; }
  // True while the calling thread runs one of this worker's tasks.
  bool isCurrent() const;

  // The most threads a pool runs at once (one for a dedicated worker).
  static std::size_t poolSize(WorkerPool pool);
  // The names of the workers that exist now, one entry each.
  static std::vector<std::string> living();

  struct Strand;  // what the pool holds on to: a task the pool has not begun keeps it alive

 private:
  std::string name_;
  std::shared_ptr<Strand> strand_;
};

// Calls each(i) for every i below count, at most `most` at once; the calling thread takes indices too and
// returns when all are done, so it never waits on work that no thread has begun.
void parallelFor(std::size_t count, std::size_t most, WorkerPool pool, const std::function<void(std::size_t)>& each);

// Maps `each` over `items` on `pool`, at most `most` at once counting the caller, the results in the
// items' order. An exception from `each` reaches the caller once every item has ended.
template <class T, class F>
auto parallelMap(const std::vector<T>& items, std::size_t most, F each, WorkerPool pool = WorkerPool::compute)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
  using Result = std::invoke_result_t<F&, const T&>;
  std::vector<std::optional<Result>> cells(items.size());
  parallelFor(items.size(), most, pool, [&](std::size_t i) { cells[i].emplace(each(items[i])); });
  std::vector<Result> results;
  results.reserve(items.size());
  for (auto& cell : cells) results.push_back(std::move(*cell));
  return results;
}

}  // namespace quorvale
