#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(Worker, RunsTasksInOrderOffTheCallersThread) {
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
  // Any of the pool's threads may take a task; the worker is current on whichever runs it.
  for (std::size_t i = 0; i < threads.size(); ++i) {
    EXPECT_NE(threads[i], std::this_thread::get_id());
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

int threadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

std::string threadName() {
  char buffer[32] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof buffer);
  return buffer;
}

// Waits on another thread's step with a limit no loaded machine reaches, so a missing step fails, not hangs.
bool waitFor(const std::atomic<int>& value, int atLeast) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (value.load() < atLeast) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Worker, ManyWorkersShareTheFewThreadsOfThePool) {
  const int before = threadsOfThisProcess();
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<int> ran{0};
  for (int i = 0; i < 30; ++i) {
    workers.push_back(std::make_unique<Worker>("test.many"));
    workers.back()->post([&] { ++ran; });
  }
  ASSERT_TRUE(waitFor(ran, 30));
  const int during = threadsOfThisProcess();
  EXPECT_LE(during - before, static_cast<int>(Worker::poolSize(WorkerPool::compute)))
      << "30 workers alive, " << during << " threads";
  EXPECT_GE(Worker::poolSize(WorkerPool::compute), 2U);
  EXPECT_LE(Worker::poolSize(WorkerPool::compute), 4U);
}

TEST(Worker, TasksOfOneWorkerNeverOverlapWhileWorkersRunSideBySide) {
  constexpr int kWorkers = 8;
  constexpr int kTasks = 200;
  struct Track {
    std::atomic<int> inFlight{0};
    std::atomic<int> overlaps{0};
    std::vector<int> order;  // touched only by the worker's tasks
    std::atomic<int> done{0};
  };
  std::vector<Track> tracks(kWorkers);
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int w = 0; w < kWorkers; ++w) workers.push_back(std::make_unique<Worker>("test.strand"));
    for (int t = 0; t < kTasks; ++t) {
      for (int w = 0; w < kWorkers; ++w) {
        workers[w]->post([&track = tracks[w], t] {
          if (++track.inFlight != 1) ++track.overlaps;
          track.order.push_back(t);
          --track.inFlight;
          ++track.done;
        });
      }
    }
    for (auto& track : tracks) ASSERT_TRUE(waitFor(track.done, kTasks));
  }
  std::vector<int> expected(kTasks);
  for (int t = 0; t < kTasks; ++t) expected[t] = t;
  for (const auto& track : tracks) {
    EXPECT_EQ(track.overlaps.load(), 0);
    EXPECT_EQ(track.order, expected);
  }

  // Each of two workers' tasks waits until the other's has begun: only side by side do both finish.
  std::atomic<int> started{0};
  std::atomic<int> met{0};
  Worker a("test.side-a", WorkerPool::compute);
  Worker b("test.side-b", WorkerPool::waiting);
  for (Worker* worker : {&a, &b}) {
    worker->post([&] {
      ++started;
      if (waitFor(started, 2)) ++met;
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (met.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(met.load(), 2);
}

TEST(Worker, AWorkerDestroyedByItsOwnTaskDropsTheRest) {
  auto worker = std::make_unique<Worker>("test.self-end");
  std::promise<bool> ended;
  std::atomic<bool> laterRan{false};
  std::promise<void> allPosted;
  worker->post([&, gate = allPosted.get_future().share()] {
    gate.wait();
    const bool wasCurrent = worker->isCurrent();
    worker.reset();
    ended.set_value(wasCurrent);
  });
  worker->post([&] { laterRan = true; });
  allPosted.set_value();
  EXPECT_TRUE(ended.get_future().get());
  // A task the pool still held for it would have run by now beside this one.
  Worker next("test.after");
  std::promise<void> nextRan;
  next.post([&] { nextRan.set_value(); });
  nextRan.get_future().wait();
  EXPECT_FALSE(laterRan.load());
}

bool taskAlive(pid_t tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// A joined thread has ended, but the system may list its task a moment longer on a busy machine.
bool taskGone(pid_t tid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (taskAlive(tid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !taskAlive(tid);
}

// A task that never ends on a dedicated worker holds no pool thread; the thread is the worker's, named after
// it, the same for every task, and joined when the worker goes (or ended after the task that let it go).
TEST(Worker, ADedicatedWorkerHasAThreadOfItsOwnJoinedWhenItGoes) {
  EXPECT_EQ(Worker::poolSize(WorkerPool::dedicated), 1U);
  auto worker = std::make_unique<Worker>("test.own", WorkerPool::dedicated);
  std::atomic<int> tasks{0};
  std::vector<pid_t> tids;  // touched only on the worker
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    worker->post([&] {
      tids.push_back(::gettid());
      names.push_back(threadName());
      ++tasks;
    });
  }
  ASSERT_TRUE(waitFor(tasks, 3));
  // Blocked for its whole life, as a foreign loop is.
  std::promise<void> release;
  worker->post([gate = release.get_future().share()] { gate.wait(); });
  ASSERT_EQ(tids.size(), 3U);
  EXPECT_EQ(std::count(tids.begin(), tids.end(), tids.front()), 3);
  EXPECT_NE(tids.front(), ::gettid());
  EXPECT_EQ(names, std::vector<std::string>(3, "test.own"));

  // Every waiting-pool thread still comes: a task on each waits until all have begun.
  const auto size = static_cast<int>(Worker::poolSize(WorkerPool::waiting));
  std::atomic<int> begun{0};
  std::atomic<int> met{0};
  std::vector<std::unique_ptr<Worker>> waiting;
  for (int i = 0; i < size; ++i) {
    waiting.push_back(std::make_unique<Worker>("test.beside", WorkerPool::waiting));
    waiting.back()->post([&] {
      ++begun;
      if (waitFor(begun, size)) ++met;
    });
  }
  EXPECT_TRUE(waitFor(met, size));
  waiting.clear();

  const pid_t tid = tids.front();
  EXPECT_TRUE(taskAlive(tid));
  release.set_value();
  worker.reset();
  EXPECT_TRUE(taskGone(tid)) << "the worker's thread outlived it";

  // Let go by its own task: the thread ends once that task returns.
  auto selfEnding = std::make_unique<Worker>("test.own-end", WorkerPool::dedicated);
  std::promise<pid_t> ended;
  selfEnding->post([&] {
    selfEnding.reset();
    ended.set_value(::gettid());
  });
  const pid_t own = ended.get_future().get();
  EXPECT_TRUE(taskGone(own));
}

TEST(ParallelMap, KeepsTheOrderAndRunsAtMostTheGivenNumberAtOnce) {
  std::vector<int> items(60);
  for (int i = 0; i < 60; ++i) items[i] = i;
  for (const std::size_t most : {1U, 3U}) {
    std::atomic<int> inFlight{0};
    std::atomic<int> widest{0};
    const auto squares = parallelMap(items, most, [&](int i) {
      const int now = ++inFlight;
      for (int seen = widest.load(); now > seen && !widest.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --inFlight;
      return std::to_string(i * i);
    });
    ASSERT_EQ(squares.size(), items.size());
    for (int i = 0; i < 60; ++i) EXPECT_EQ(squares[i], std::to_string(i * i));
    EXPECT_LE(widest.load(), static_cast<int>(most)) << most;
  }
  EXPECT_TRUE(parallelMap(std::vector<int>{}, 4, [](int i) { return i; }).empty());
}

TEST(ParallelMap, HelpersArePoolThreadsNamedByTheirPool) {
  const struct {
    WorkerPool pool;
    std::string prefix;
  } cases[] = {{WorkerPool::compute, "kit.pool."}, {WorkerPool::waiting, "kit.wait."}};
  for (const auto& c : cases) {
    std::atomic<int> started{0};
    const auto caller = std::this_thread::get_id();
    // Each item waits for the other to begin, so a pool thread took one of them.
    const auto seen = parallelMap(
        std::vector<int>{0, 1}, 2,
        [&](int) {
          ++started;
          EXPECT_TRUE(waitFor(started, 2));
          return std::make_pair(std::this_thread::get_id() == caller, threadName());
        },
        c.pool);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_NE(seen[0].first, seen[1].first) << "one on the caller, one on the pool";
    const auto& helper = seen[0].first ? seen[1].second : seen[0].second;
    EXPECT_EQ(helper.rfind(c.prefix, 0), 0U) << helper;
    EXPECT_LE(helper.size(), 15U);
  }
}

TEST(ParallelMap, FinishesOnTheCallerWhenEveryPoolThreadIsTaken) {
  const std::size_t size = Worker::poolSize(WorkerPool::compute);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> blocked{0};
  std::vector<std::unique_ptr<Worker>> holders;
  for (std::size_t i = 0; i < size; ++i) {
    holders.push_back(std::make_unique<Worker>("test.hold"));
    holders.back()->post([&, gate] {
      ++blocked;
      gate.wait();
    });
  }
  ASSERT_TRUE(waitFor(blocked, static_cast<int>(size)));
  const auto caller = std::this_thread::get_id();
  const auto onCaller =
      parallelMap(std::vector<int>{1, 2, 3, 4, 5}, 4, [&](int) { return std::this_thread::get_id() == caller; });
  EXPECT_EQ(onCaller, (std::vector<bool>{true, true, true, true, true}));
  release.set_value();
}

TEST(ParallelMap, AnExceptionReachesTheCallerAfterEveryItemEnded) {
  std::atomic<int> finished{0};
  std::vector<int> items(20);
  for (int i = 0; i < 20; ++i) items[i] = i;
  EXPECT_THROW(parallelMap(items, 4,
                           [&](int i) {
                             if (i == 3) throw std::runtime_error("three");
                             ++finished;
                             return i;
                           }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 19);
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
