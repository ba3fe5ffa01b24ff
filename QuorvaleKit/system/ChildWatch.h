#pragma once
// A child process of ours watched from the main loop: its end seen through a pidfd (looked for now and then
// where the kernel gives none), reaped there and told once; signals reach it only while it is unreaped.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class ChildWatch {
 public:
  // How often the end is looked for without a pidfd.
  static constexpr Duration lookInterval = 0.05;
  // The most a watch that goes waits for the child it killed.
  static constexpr Duration reapWait = 5;

  // `ended` gets the wait status once the child is reaped, on the main thread; it may let the watch go.
  // Made on the main thread, which the loop runs.
  ChildWatch(MainLoop& loop, pid_t pid, std::function<void(int status)> ended);
  // A child still unreaped is killed (SIGKILL to its group) and reaped, so none is left behind; `ended` is
  // not called. Once the child is reaped, safe on any thread.
  ~ChildWatch();
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  pid_t pid() const { return pid_; }
  // Sends the signal to the child's process group (the child alone when that fails) and true, while the
  // child is unreaped, so never to an id reused since; false once reaped. Safe from any thread.
  bool signalGroup(int signal);
  bool reaped() const;

 private:
  void look();

  MainLoop& loop_;
  const pid_t pid_;
  std::function<void(int)> ended_;
  int pidfd_ = -1;
  mutable std::mutex lock_;  // orders signals against the reaping
  bool reaped_ = false;
  std::unique_ptr<DescriptorWatch> watch_;
  std::shared_ptr<TimerToken> timer_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
