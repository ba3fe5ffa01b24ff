#include "QuorvaleKit/system/ChildWatch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace quorvale {

ChildWatch::ChildWatch(MainLoop& loop, pid_t pid, std::function<void(int)> ended)
    : loop_(loop), pid_(pid), ended_(std::move(ended)) {
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) {
    watch_ = loop_.watchReadable(pidfd_, [this] { look(); });
  } else {
    timer_ = loop_.schedule(loop_.now() + lookInterval, lookInterval / 2, guard_.guarded([this] { look(); }));
  }
}

ChildWatch::~ChildWatch() {
  std::unique_lock guard(lock_);
  if (!reaped_) {
    watch_.reset();
    if (timer_) timer_->cancel();
    if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
    // A killed child ends at once unless the kernel holds it (a device that does not answer): then it is
    // left unreaped rather than the caller held up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(reapWait);
    for (;;) {
      int status = 0;
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_ || (got < 0 && errno != EINTR)) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      if (pidfd_ >= 0) {
        pollfd fd{pidfd_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        ::poll(&fd, 1, static_cast<int>(left) + 1);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    reaped_ = true;
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildWatch::signalGroup(int signal) {
  std::lock_guard guard(lock_);
  if (reaped_) return false;
  if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
  return true;
}

bool ChildWatch::reaped() const {
  std::lock_guard guard(lock_);
  return reaped_;
}

void ChildWatch::look() {
  int status = 0;
  {
    std::lock_guard guard(lock_);
    if (reaped_) return;
    pid_t got = 0;
    do {
      got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
      if (!watch_)
        timer_ = loop_.schedule(loop_.now() + lookInterval, lookInterval / 2, guard_.guarded([this] { look(); }));
      return;
    }
    // Reaped by someone else (ECHILD): ended all the same, its status unknown and told as 0.
    if (got < 0) status = 0;
    reaped_ = true;
  }
  // Nothing of the loop is left to the destructor, which may then run on any thread.
  watch_.reset();
  timer_.reset();
  if (pidfd_ >= 0) {
    ::close(pidfd_);
    pidfd_ = -1;
  }
  // Last, from a copy: the owner may let the watch go in it.
  auto ended = std::move(ended_);
  if (ended) ended(status);
}

}  // namespace quorvale
