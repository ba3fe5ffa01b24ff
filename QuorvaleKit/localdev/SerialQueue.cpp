#include "QuorvaleKit/localdev/SerialQueue.h"

#include <pthread.h>

namespace quorvale {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialQueue::submit(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    work_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialQueue::loop() {
  // Thread names are limited to 15 bytes; keep the end of the label, its most telling part.
  const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  pthread_setname_np(pthread_self(), name.c_str());
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      next = std::move(work_.front());
      work_.pop_front();
    }
    next();
  }
}

}  // namespace quorvale
