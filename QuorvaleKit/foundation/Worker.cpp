#include "QuorvaleKit/foundation/Worker.h"

#include <pthread.h>

namespace quorvale {

Worker::Worker(std::string name, std::function<bool()> idle) : idle_(std::move(idle)) {
  thread_ = std::thread([this, name = std::move(name)] { run(name); });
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

void Worker::run(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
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
