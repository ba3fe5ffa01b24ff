#include "QuorvaleKit/system/SerialQueue.h"

#include <pthread.h>

namespace quorvale {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  // Thread names are limited to 15 bytes; keep the end of the label, its most telling part.
  std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  thread_ = std::thread(&SerialQueue::loop, state_, std::move(name));
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // dropped by its own work: the thread ends once the queue is empty
  } else {
    thread_.join();
  }
}

void SerialQueue::submit(std::function<void()> work) {
  {
    std::lock_guard guard(state_->lock);
    state_->work.push_back(std::move(work));
  }
  state_->wake.notify_one();
}

void SerialQueue::loop(std::shared_ptr<State> state, std::string name) {
  pthread_setname_np(pthread_self(), name.c_str());
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock guard(state->lock);
      state->wake.wait(guard, [&] { return state->stopping || !state->work.empty(); });
      if (state->work.empty()) return;
      next = std::move(state->work.front());
      state->work.pop_front();
    }
    next();
  }
}

}  // namespace quorvale
