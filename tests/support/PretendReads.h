#pragma once
// A pretend read step for demand services' tests: each read on the service's worker records its request
// and waits for the test's answer, so a test decides what every read returns and when it lands.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaleKit/system/DemandService.h"
#include "tests/support/TestSupport.h"

namespace quorvale::test {

template <class Request, class Answer>
class PretendReads {
 public:
  // The read for the service's step; hold it by value (it shares the state), call it on the worker.
  // Once closed, reads return `fallback` at once.
  auto reader(Answer fallback = Answer{}) const {
    return [state = state_, fallback](Request request) -> Answer {
      std::unique_lock lock(state->mutex);
      state->requests.push_back(std::move(request));
      state->changed.wait(lock, [&] { return state->closed || !state->answers.empty(); });
      if (state->answers.empty()) return fallback;
      Answer answer = std::move(state->answers.front());
      state->answers.pop_front();
      return answer;
    };
  }

  // Lets the next read return `answer`.
  void answer(Answer answer) {
    {
      std::lock_guard lock(state_->mutex);
      state_->answers.push_back(std::move(answer));
    }
    state_->changed.notify_all();
  }
  // Releases every read, waiting or to come; call before the service goes, so its worker can be joined.
  void close() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->changed.notify_all();
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Answer> answers;
    std::vector<Request> requests;
    bool closed = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs the loop, waiting for work from other threads, until `done` holds (a generous real-time limit).
template <class Done>
void runUntil(ManualMainLoop& loop, Done done) {
  loop.runPending();
  while (!done()) {
    ASSERT_TRUE(loop.waitForPosted()) << "the awaited work did not land";
    loop.runPending();
  }
}

// Runs the loop until the service's read under way has landed (a generous real-time limit, for the
// worker only); the landing's own follow-up reads are left under way.
inline void landRead(ManualMainLoop& loop, const DemandServiceCore& service) {
  ASSERT_TRUE(service.isReading()) << "no read under way";
  const auto landed = service.readsLanded();
  while (service.readsLanded() == landed) {
    ASSERT_TRUE(loop.waitForPosted()) << "the read did not land";
    loop.runPending();
  }
}

// Runs what other threads post until `condition` holds: false only after a limit no loaded machine reaches.
inline bool runPostedUntil(ManualMainLoop& loop, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    loop.runPending();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Gives work that should not happen a moment to come back, and runs it: a check that something stays
// away can miss it on a slow machine, never fail for the slowness.
inline void runPostedBriefly(ManualMainLoop& loop) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  loop.runPending();
}

}  // namespace quorvale::test
