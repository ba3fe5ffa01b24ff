// The waiting pool holds only work that ends: with more of every life-long job the kit has than the pool has
// threads (a foreign event loop, a helper's output stream, a shell run's output and its end), a service's
// read still lands, and every stream is still read.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "QuorvaleKit/calendar/EdsAgendaStore.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/localdev/ShellCommandRunner.h"
#include "QuorvaleKit/media/linux/BridgeLauncher.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandService.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// A task that runs until the test lets it go, as a foreign loop does for its owner's life.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

TEST(WaitingPoolTest, LifeLongWorkOfEveryKindLeavesRoomForAReadToLand) {
  // The loop first: the streams' grace timers hold their helpers until it goes.
  test::ManualMainLoop loop;
  test::TempDir dir;
  // One more of each kind than the pool has threads: any of them on the pool would fill it.
  const std::size_t many = Worker::poolSize(WorkerPool::waiting) + 1;

  std::vector<std::unique_ptr<EdsAgendaStore>> stores;
  for (std::size_t i = 0; i < many; ++i) stores.push_back(std::make_unique<EdsAgendaStore>(EdsAgendaStore::Options{}));
  Gate gate;
  std::vector<std::unique_ptr<Worker>> loops;
  for (std::size_t i = 0; i < many; ++i) {
    loops.push_back(std::make_unique<Worker>("test.own-loop", WorkerPool::dedicated));
    loops.back()->post([&gate] { gate.wait(); });
  }

  const auto helper = dir / "helper";
  std::ofstream(helper) << "#!/bin/sh\necho ready\nexec sleep 600\n";
  fs::permissions(helper, fs::perms::owner_all);
  BridgeLauncher launcher(loop, helper);
  std::size_t lines = 0;
  std::vector<std::shared_ptr<NowPlayingStream>> streams;
  for (std::size_t i = 0; i < many; ++i) {
    streams.push_back(launcher.launch({[&](std::vector<std::string> got) { lines += got.size(); }, [](int, bool) {}}));
    ASSERT_TRUE(streams.back());
  }

  ShellCommandRunner runner(loop);
  runner.shellPath = "/bin/sh";
  runner.readsStartupFiles = false;
  std::vector<ShellCommand> commands;
  for (std::size_t i = 0; i < many; ++i) {
    ShellCommand command;
    command.id = Uuid::random();
    command.command = "echo started; exec sleep 600";
    command.folder = dir.path().string();
    command.timeLimit = 3600;
    ASSERT_TRUE(runner.start(command));
    commands.push_back(command);
  }

  // A service's read, asked for after all of them.
  QuorvaleActivity activity(std::make_shared<ReportedActivitySource>(), loop);
  DemandService<int> service(loop, activity, "test.read",
                             {.plan = [](const Wanted&) { return [] { return 42; }; },
                              .next = [](const int&, const Wanted&) { return 3600.0; }});
  const DemandToken token = service.demand();
  EXPECT_TRUE(test::runPostedUntil(loop, [&] { return service.hasPublished(); }))
      << "the read waited behind work that never ends";
  EXPECT_EQ(service.state(), 42);

  // A plain task on the pool runs too.
  std::atomic<bool> ran = false;
  Worker plain("test.plain", WorkerPool::waiting);
  plain.post([&] {
    ran = true;
    loop.post([] {});
  });
  EXPECT_TRUE(test::runPostedUntil(loop, [&] { return ran.load(); }));

  // Every stream was read meanwhile, and every run still runs.
  EXPECT_TRUE(test::runPostedUntil(loop, [&] { return lines == many; })) << lines << " of " << many << " lines";
  EXPECT_TRUE(test::runPostedUntil(loop, [&] {
    return std::all_of(commands.begin(), commands.end(),
                       [&](const ShellCommand& c) { return runner.liveLine(c.id) == "started"; });
  }));
  EXPECT_EQ(runner.running().size(), many);

  gate.release();
  loops.clear();
  stores.clear();
  const auto living = Worker::living();
  EXPECT_EQ(std::count(living.begin(), living.end(), "kit.eds"), 0);
  EXPECT_EQ(std::count(living.begin(), living.end(), "test.own-loop"), 0);
}

}  // namespace
}  // namespace quorvale
