#include "QuorvaleKit/foundation/Worker.h"

#include <pthread.h>

// Test programs define it: one that makes a Worker must be labelled for the thread sanitizer.
extern "C" [[gnu::weak]] void quorvale_worker_made(const char* name);

namespace quorvale {

Worker::Worker(std::string name, std::function<bool()> idle) : name_(std::move(name)), idle_(std::move(idle)) {
  if (quorvale_worker_made) quorvale_worker_made(name_.c_str());
  thread_ = std::thread([this] { run(); });
}

Worker::~Worker() {
  {
    std::lock_guard guard(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // Dropped here, on the owner's thread, after the worker is gone.
  tasks_.clear();
}

void Worker::post(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

void Worker::wake() {
  {
    std::lock_guard guard(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void Worker::run() {
  const std::string shown = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
  pthread_setname_np(pthread_self(), shown.c_str());
  bool idleHasWork = static_cast<bool>(idle_);
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock guard(mutex_);
      changed_.wait(guard, [&] { return quitting_ || !tasks_.empty() || woken_ || idleHasWork; });
      if (quitting_) return;
      if (woken_) {
        woken_ = false;
        idleHasWork = static_cast<bool>(idle_);
      }
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (task) {
      task();
      // A task may have given the idle work something to do.
      idleHasWork = static_cast<bool>(idle_);
    } else if (idleHasWork) {
      idleHasWork = idle_();
    }
  }
}

}  // namespace quorvale
