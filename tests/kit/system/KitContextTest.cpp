#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorvaleKit/power/MacBattery.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The names of this process's threads as the kernel keeps them (their last 15 bytes).
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

bool threadRuns(const std::string& nameEnd) {
  for (const auto& name : threadNames()) {
    if (name.ends_with(nameEnd)) return true;
  }
  return false;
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
      KitContext kit({.source = std::make_shared<ReportedActivitySource>()});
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
  const std::string worker = "battery";
  ASSERT_FALSE(threadRuns(worker));
  {
    auto source = std::make_shared<ReportedActivitySource>();
    KitContext kit({.source = source});
    EXPECT_EQ(&QuorvaleActivity::shared(), &kit.activity());
    MacBatteryMonitor& battery = MacBatteryMonitor::shared();
    EXPECT_EQ(&MacBatteryMonitor::shared(), &battery);
    EXPECT_EQ(kit.serviceCount(), 1u);
    {
      DemandToken view = battery.demand();
      ASSERT_TRUE(test::spinUntil([&] { return battery.hasPublished(); }, 30));
    }
    EXPECT_TRUE(threadRuns(worker));
    // The activity monitor's facts come from the source handed in.
    source->report(ActivityPause::locked, true);
    EXPECT_FALSE(kit.activity().isActive());
  }
  EXPECT_FALSE(threadRuns(worker));
  EXPECT_NE(QCoreApplication::instance(), nullptr);
}

TEST(KitContext, TheActivitySourceIsChosenOnlyBeforeTheMonitorIsFirstAskedFor) {
  Program program;
  QCoreApplication app(program.argc, program.argv);
  KitContext kit;
  auto locked = std::make_shared<ReportedActivitySource>([] { return true; });
  EXPECT_TRUE(QuorvaleActivity::useForShared(locked, nullptr));
  EXPECT_TRUE(kit.activity().screenLocked());
  EXPECT_FALSE(kit.activity().isActive());
  EXPECT_FALSE(kit.useActivitySource(std::make_shared<ReportedActivitySource>()));
  EXPECT_TRUE(QuorvaleActivity::shared().screenLocked());
}

}  // namespace
}  // namespace quorvale
