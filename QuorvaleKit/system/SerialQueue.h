#pragma once
// One worker thread that runs submitted work in order; the label names the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvale {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs what was already submitted, then ends the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void submit(std::function<void()> work);
  const std::string& label() const { return label_; }

 private:
  // Shared with the thread, which may outlive the queue when its own work drops the last owner.
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;
  };
  static void loop(std::shared_ptr<State> state, std::string name);

  std::string label_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

}  // namespace quorvale
