#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/Worker.h"

namespace quorvale {
namespace {

TEST(Worker, RunsTasksInOrderOnItsOwnThread) {
  std::vector<int> order;  // touched only on the worker
  std::promise<std::vector<int>> done;
  std::vector<std::thread::id> threads;
  std::vector<bool> current;
  {
    Worker worker("test.order");
    EXPECT_FALSE(worker.isCurrent());
    // Held until every task is posted, so the task posted from inside comes after all of them.
    std::promise<void> allPosted;
    worker.post([gate = allPosted.get_future().share()] { gate.wait(); });
    for (int i = 0; i < 5; ++i) {
      worker.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        current.push_back(worker.isCurrent());
        // A task may post more work; it runs after what already waits.
        if (i == 0) worker.post([&] { order.push_back(99); });
        if (i == 4) worker.post([&] { done.set_value(order); });
      });
    }
    allPosted.set_value();
    EXPECT_EQ(done.get_future().get(), (std::vector<int>{0, 1, 2, 3, 4, 99}));
  }
  ASSERT_EQ(threads.size(), 5U);
  for (std::size_t i = 0; i < threads.size(); ++i) {
    EXPECT_NE(threads[i], std::this_thread::get_id());
    EXPECT_EQ(threads[i], threads[0]);
    EXPECT_TRUE(current[i]);
  }
}

TEST(Worker, DestructionWaitsForTheTaskInHand) {
  auto worker = std::make_unique<Worker>("test.wait");
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  worker->post([&] {
    started.set_value();
    release.get_future().wait();
    finished = true;
  });
  started.get_future().wait();
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    worker.reset();
    destroyed = true;
  });
  release.set_value();
  destroyer.join();
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(destroyed.load());
}

TEST(Worker, IdleWorkRepeatsWhileItHasWorkAndResumesWhenWoken) {
  std::mutex mutex;
  int budget = 3;
  int calls = 0;
  std::promise<int> firstDrain;
  std::promise<int> secondDrain;
  int drains = 0;
  Worker worker("test.idle", [&] {
    std::lock_guard guard(mutex);
    ++calls;
    if (budget > 0) {
      --budget;
      return true;
    }
    if (++drains == 1) firstDrain.set_value(calls);
    if (drains == 2) secondDrain.set_value(calls);
    return false;
  });
  EXPECT_EQ(firstDrain.get_future().get(), 4) << "three rounds of work, then one that found none";
  {
    std::lock_guard guard(mutex);
    budget = 2;
  }
  worker.wake();
  EXPECT_EQ(secondDrain.get_future().get(), 7);
}

struct Owner {
  explicit Owner(int* hits) : hits(hits) {}
  int* hits;
  LifetimeGuard guard;
};

TEST(LifetimeGuard, CallbacksRunOnlyWhileTheOwnerLives) {
  int hits = 0;
  auto owner = std::make_unique<Owner>(&hits);
  std::function<void(int)> add = owner->guard.guarded([target = owner.get()](int n) { *target->hits += n; });
  std::function<void()> plain = owner->guard.guarded([&hits] { hits += 100; });
  add(2);
  plain();
  EXPECT_EQ(hits, 102);
  owner.reset();
  add(3);
  plain();
  EXPECT_EQ(hits, 102) << "nothing runs once the owner is gone";
}

}  // namespace
}  // namespace quorvale
