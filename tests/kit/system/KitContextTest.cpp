#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/power/MacBattery.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// Workers are strands on shared pools, so a worker is told by its name among those alive, not by a thread.
bool workerLives(const std::string& name) {
  const auto names = Worker::living();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A service that notes when it goes and whether the application was still there.
struct Noted {
  std::string name;
  std::vector<std::string>* log;
  ~Noted() { log->push_back(name + (QCoreApplication::instance() ? "" : " after the application")); }
};
struct First : Noted {};
struct Second : Noted {};
struct Third : Noted {};

template <class T>
std::unique_ptr<T> noted(std::string name, std::vector<std::string>& log) {
  auto made = std::make_unique<T>();
  made->name = std::move(name);
  made->log = &log;
  return made;
}

// The application's order as main makes it: the application object, then the context.
struct Program {
  int argc = 1;
  char name[16] = "kit-context";
  char* argv[2] = {name, nullptr};
};

TEST(KitContext, ServicesGoNewestFirstWithTheContextBeforeTheApplication) {
  std::vector<std::string> log;
  Program program;
  {
    QCoreApplication app(program.argc, program.argv);
    {
      KitContext kit({.loop = nullptr, .source = std::make_shared<ReportedActivitySource>()});
      EXPECT_EQ(KitContext::current(), &kit);
      auto& second = kit.service<Second>([&](KitContext& k) {
        // Made while the second is being made: made first, so it goes last.
        k.service<First>([&](KitContext&) { return noted<First>("first", log); });
        return noted<Second>("second", log);
      });
      kit.service<Third>([&](KitContext&) { return noted<Third>("third", log); });
      // Asked again, the same one: nothing more is made.
      EXPECT_EQ(&kit.service<Second>([&](KitContext&) { return noted<Second>("again", log); }), &second);
      EXPECT_EQ(kit.serviceCount(), 3u);
      EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(KitContext::current(), nullptr);
  }
  EXPECT_EQ(log.size(), 3u);
}

// A shared service runs on the context's loop and activity monitor, and its worker ends with the context,
// not at the program's exit.
TEST(KitContext, ASharedServiceAndItsWorkerEndWithTheContext) {
  Program program;
  QCoreApplication app(program.argc, program.argv);
  const std::string worker = "kit.battery";
  ASSERT_FALSE(workerLives(worker));
  {
    auto source = std::make_shared<ReportedActivitySource>();
    KitContext kit({.loop = nullptr, .source = source});
    EXPECT_EQ(&QuorvaleActivity::shared(), &kit.activity());
    MacBatteryMonitor& battery = MacBatteryMonitor::shared();
    EXPECT_EQ(&MacBatteryMonitor::shared(), &battery);
    EXPECT_EQ(kit.serviceCount(), 1u);
    {
      DemandToken view = battery.demand();
      ASSERT_TRUE(test::spinUntil([&] { return battery.hasPublished(); }, 30));
    }
    EXPECT_TRUE(workerLives(worker));
    // The activity monitor's facts come from the source handed in.
    source->report(ActivityPause::locked, true);
    EXPECT_FALSE(kit.activity().isActive());
  }
  EXPECT_FALSE(workerLives(worker));
  EXPECT_NE(QCoreApplication::instance(), nullptr);
}

// Older uses Newer when it goes but did not ask for it when it was made, so Newer went first: asked for
// again, it must not come back unowned in the middle of the teardown.
struct Newer {};
struct Older {
  ~Older() {
    KitContext::required().service<Newer>([](KitContext&) { return std::make_unique<Newer>(); });
  }
};

TEST(KitContext, AServiceAskedForAfterItWasTornDownEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        KitContext kit({.loop = nullptr, .source = std::make_shared<ReportedActivitySource>()});
        kit.service<Older>([](KitContext&) { return std::make_unique<Older>(); });
        kit.service<Newer>([](KitContext&) { return std::make_unique<Newer>(); });
      },
      "asked for after it was torn down");
  // Asked for while it is made, it goes after: the same teardown ends quietly.
  {
    KitContext kit({.loop = nullptr, .source = std::make_shared<ReportedActivitySource>()});
    kit.service<Older>([](KitContext& k) {
      k.service<Newer>([](KitContext&) { return std::make_unique<Newer>(); });
      return std::make_unique<Older>();
    });
    EXPECT_EQ(kit.serviceCount(), 2u);
  }
  EXPECT_EQ(KitContext::current(), nullptr);
}

TEST(KitContext, TheActivitySourceIsChosenOnlyBeforeTheMonitorIsFirstAskedFor) {
  Program program;
  QCoreApplication app(program.argc, program.argv);
  KitContext kit;
  auto locked = std::make_shared<ReportedActivitySource>([] { return true; });
  EXPECT_TRUE(kit.useActivitySource(locked));
  EXPECT_TRUE(kit.activity().screenLocked());
  EXPECT_FALSE(kit.activity().isActive());
  EXPECT_FALSE(kit.useActivitySource(std::make_shared<ReportedActivitySource>()));
  EXPECT_TRUE(QuorvaleActivity::shared().screenLocked());
}

}  // namespace
}  // namespace quorvale
