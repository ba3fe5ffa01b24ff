#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "tests/support/TestSupport.h"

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

TEST(Worker, TheThreadShowsTheEndOfALongName) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"test.short", "test.short"}, {"exactly15bytes.", "exactly15bytes."}, {"app.kelpmarrows.git", "kelpmarrows.git"}};
  for (const auto& c : cases) {
    Worker worker(c.name);
    EXPECT_EQ(worker.name(), c.name);
    std::promise<std::string> shown;
    worker.post([&] {
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      shown.set_value(buffer);
    });
    EXPECT_EQ(shown.get_future().get(), c.shown) << c.name;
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

// A service as the rule has it: the guard, then the worker, which is joined first.
struct PostingService {
  explicit PostingService(MainLoop& loop, std::vector<int>* delivered) : loop(loop), delivered(delivered) {}
  MainLoop& loop;
  std::vector<int>* delivered;
  std::vector<int> received;  // main thread only; gone with the service
  LifetimeGuard guard;
  Worker worker{"test.posted"};
};

TEST(LifetimeGuard, ResultsPostedFromAWorkerReachOnlyALivingOwner) {
  test::ManualMainLoop loop;
  std::vector<int> delivered;
  auto service = std::make_unique<PostingService>(loop, &delivered);
  auto deliver = service->guard.posted(loop, [target = service.get()](int value, std::string tag) {
    target->received.push_back(value);
    target->delivered->push_back(tag == "x" ? value : -1);
  });

  std::promise<void> firstDone;
  service->worker.post([&, deliver] {
    for (int i = 1; i <= 3; ++i) deliver(i, std::string("x"));
    firstDone.set_value();
  });
  firstDone.get_future().wait();
  EXPECT_TRUE(delivered.empty()) << "nothing runs on the worker itself";
  loop.runPending();
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(service->received, (std::vector<int>{1, 2, 3}));

  // The worker keeps posting while the main thread destroys the owner; the destruction joins it.
  std::atomic<int> posts{0};
  std::promise<void> flowing;
  Worker* worker = &service->worker;
  std::function<void()> flood = [&, deliver, worker] {
    for (int i = 0; i < 50; ++i) deliver(100 + posts.fetch_add(1), std::string("x"));
    if (posts.load() == 50) flowing.set_value();
    worker->post(flood);
  };
  worker->post(flood);
  flowing.get_future().wait();
  service.reset();
  const int posted = posts.load();
  EXPECT_GE(posted, 50);
  loop.runPending();
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3})) << posted << " results posted after the first three";
}

}  // namespace
}  // namespace quorvale
