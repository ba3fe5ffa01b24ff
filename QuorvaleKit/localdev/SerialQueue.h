#pragma once
// One worker thread that runs submitted work in order; the label names the thread.

#include <condition_variable>
#include <deque>
#include <functional>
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
  void loop();

  std::string label_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvale
