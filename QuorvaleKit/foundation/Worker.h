#pragma once
// One named background thread that runs posted tasks one at a time, in order. Results go back to
// the main loop in callbacks made with the owner's LifetimeGuard.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvale {

class Worker {
 public:
  // `idle`, when given, runs whenever no task waits, again and again while it returns true; once it
  // returns false the worker sleeps until the next post or wake(). The name shows in debuggers;
  // the kernel keeps 15 bytes, so a longer name shows its end, the most telling part.
  explicit Worker(std::string name, std::function<bool()> idle = {});
  // Lets the task in hand finish, drops the tasks still waiting, and joins the thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Safe from any thread, the worker's own included.
  void post(std::function<void()> task);
  // Rouses a worker that sleeps because `idle` had nothing to do.
  void wake();
  const std::string& name() const { return name_; }
  // True on the worker's own thread.
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::string name_;
  std::function<bool()> idle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool woken_ = false;
  bool quitting_ = false;
  std::thread thread_;
};

}  // namespace quorvale
