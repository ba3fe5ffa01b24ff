#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "QuorvaleKit/localdev/LocalServers.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

LocalServer server(int pid, int port, bool service = false, std::optional<std::uint64_t> started = 777) {
  return {pid,    service ? "postgres" : "node", port, "localhost", std::nullopt, std::nullopt, std::nullopt, service,
          started};
}

// Scans wait on the monitor's worker until the test answers them.
struct MonitorRig {
  test::ManualMainLoop loop{1000.0};
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  test::PretendReads<int, std::optional<std::vector<LocalServer>>> scans;
  std::optional<std::vector<LocalServer>> answer = std::vector<LocalServer>{server(10, 3000)};
  std::vector<std::tuple<int, std::uint64_t, int>> signals;
  int signalResult = 0;
  std::vector<std::string> opened;
  std::unique_ptr<LocalServersMonitor> monitor;

  MonitorRig() {
    LocalServersMonitor::Services s;
    s.scan = [scan = scans.reader()] { return scan(0); };
    s.signal = [this](int pid, std::uint64_t started, int sig) {
      signals.emplace_back(pid, started, sig);
      return signalResult;
    };
    s.openUrl = [this](const std::string& url) { opened.push_back(url); };
    monitor = std::make_unique<LocalServersMonitor>(loop, activity, std::move(s));
  }
  ~MonitorRig() { scans.close(); }
  // Answers the scan under way with `answer` and lands it.
  void finishScan() {
    scans.answer(answer);
    test::landRead(loop, monitor->service());
  }
  std::size_t scansStarted() const { return static_cast<std::size_t>(monitor->service().readsStarted()); }
};

TEST(LocalServersMonitorTest, OneScanAtATimeAndOnlyWhileDemanded) {
  MonitorRig rig;
  int notified = 0;
  auto sub = rig.monitor->observe([&] { ++notified; });
  rig.monitor->refresh();
  rig.monitor->refresh();
  EXPECT_TRUE(rig.monitor->scanning());
  EXPECT_EQ(notified, 1) << "the scan's start is told";
  EXPECT_EQ(rig.scansStarted(), 1u);
  rig.finishScan();
  EXPECT_FALSE(rig.monitor->scanning());
  EXPECT_TRUE(rig.monitor->scanned());
  EXPECT_EQ(rig.monitor->servers(), *rig.answer);
  EXPECT_EQ(notified, 2);
  rig.monitor->refresh();
  EXPECT_EQ(rig.scansStarted(), 2u);
  rig.finishScan();
  EXPECT_EQ(rig.scans.requests().size(), 2u);

  // A look that just happened is not repeated when the first demand arrives.
  DemandToken early = rig.monitor->demand();
  early.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.monitor->scanning());
  rig.loop.advance(LocalServersMonitor::pollInterval);
  EXPECT_EQ(rig.scansStarted(), 2u);
  DemandToken widget = rig.monitor->demand();
  rig.finishScan();
  EXPECT_EQ(rig.scansStarted(), 3u);
  rig.loop.advance(LocalServersMonitor::pollInterval);
  rig.finishScan();
  EXPECT_EQ(rig.scansStarted(), 4u);
  widget.reset();
  rig.loop.runPending();
  rig.loop.advance(10 * LocalServersMonitor::pollInterval);
  EXPECT_FALSE(rig.monitor->scanning());
  EXPECT_EQ(rig.scansStarted(), 4u);
}

TEST(LocalServersMonitorTest, AbsentResultKeepsTheListAndEqualResultsChangeNothing) {
  MonitorRig rig;
  rig.monitor->refresh();
  rig.finishScan();
  const auto first = rig.monitor->servers();
  rig.answer.reset();  // lsof missing
  rig.monitor->refresh();
  rig.finishScan();
  EXPECT_EQ(rig.monitor->servers(), first);
  EXPECT_TRUE(rig.monitor->scanned());
  EXPECT_FALSE(rig.monitor->scanning());
}

TEST(LocalServersMonitorTest, DemoModeIgnoresScansAndLeavingItRescansOnlyWithDemand) {
  for (const bool demanded : {true, false}) {
    MonitorRig rig;
    DemandToken widget;
    if (demanded) widget = rig.monitor->demand();  // a scan is now under way
    EXPECT_EQ(rig.monitor->scanning(), demanded);
    const std::vector<LocalServer> sample{server(1, 5173), server(2, 5432, true)};
    rig.monitor->setDemo(LocalServersMonitor::State{sample, true});
    if (demanded) rig.finishScan();  // the late result is dropped
    EXPECT_EQ(rig.monitor->servers(), sample);
    EXPECT_TRUE(rig.monitor->scanned());
    const auto started = rig.scansStarted();
    rig.monitor->refresh();
    rig.loop.advance(3 * LocalServersMonitor::pollInterval);
    EXPECT_EQ(rig.scansStarted(), started);
    EXPECT_FALSE(rig.monitor->scanning());
    EXPECT_EQ(rig.monitor->devServers(), std::vector<LocalServer>{sample[0]});
    EXPECT_EQ(rig.monitor->services(), std::vector<LocalServer>{sample[1]});

    rig.monitor->setDemo(std::nullopt);
    EXPECT_TRUE(rig.monitor->servers().empty());
    EXPECT_FALSE(rig.monitor->scanned());
    EXPECT_EQ(rig.monitor->scanning(), demanded);
    EXPECT_EQ(rig.scansStarted(), started + (demanded ? 1u : 0u));
  }
  MonitorRig rig;
  rig.monitor->setDemo(LocalServersMonitor::State{{server(1, 5173)}, false});
  EXPECT_FALSE(rig.monitor->scanned());
}

TEST(LocalServersMonitorTest, StoppingSignalsTheProcessAndRescans) {
  struct Case {
    int pid;
    std::optional<std::uint64_t> started;
    bool force;
    int signalResult;
    bool sent;
    std::vector<std::tuple<int, std::uint64_t, int>> signals;
  };
  const std::vector<Case> cases = {
      {0, 5, false, 0, false, {}},
      {1, 5, true, 0, false, {}},
      {4242, 5, false, 0, true, {{4242, 5, SIGTERM}}},
      {4242, 6, true, 0, true, {{4242, 6, SIGKILL}}},
      {4242, 5, false, -1, false, {{4242, 5, SIGTERM}}},
      // A listing that could not tell when the process started cannot tell it from a later one.
      {4242, std::nullopt, false, 0, false, {}},
  };
  for (const auto& c : cases) {
    MonitorRig rig;
    rig.signalResult = c.signalResult;
    EXPECT_EQ(rig.monitor->stop(server(c.pid, 3000, false, c.started), c.force), c.sent);
    EXPECT_EQ(rig.signals, c.signals);
    rig.loop.advance(0.6);
    EXPECT_EQ(rig.scansStarted(), 0u);
    rig.loop.advance(0.2);
    EXPECT_EQ(rig.scansStarted(), c.sent ? 1u : 0u) << c.pid;
  }
}

TEST(LocalServersMonitorTest, AStopDuringAScanRescansAfterIt) {
  MonitorRig rig;
  DemandToken widget = rig.monitor->demand();
  rig.finishScan();
  rig.loop.advance(LocalServersMonitor::pollInterval - LocalServersMonitor::stopRescanDelay);
  ASSERT_TRUE(rig.monitor->stop(server(10, 3000), false));
  rig.loop.advance(LocalServersMonitor::stopRescanDelay);
  // The paced scan started just now may still list the stopped process: one more follows it.
  ASSERT_TRUE(rig.monitor->scanning());
  EXPECT_EQ(rig.scansStarted(), 2u);
  rig.finishScan();
  EXPECT_TRUE(rig.monitor->scanning());
  EXPECT_EQ(rig.scansStarted(), 3u);
  rig.answer = std::vector<LocalServer>{};
  rig.finishScan();
  EXPECT_TRUE(rig.monitor->servers().empty());
  EXPECT_FALSE(rig.monitor->scanning());
}

TEST(LocalServersMonitorTest, StoppingInDemoModeRemovesTheEntryLater) {
  MonitorRig rig;
  rig.monitor->setDemo(LocalServersMonitor::State{{server(1, 5173), server(1, 5174), server(2, 8080)}, true});
  EXPECT_TRUE(rig.monitor->stop(server(1, 5173), false));
  EXPECT_TRUE(rig.signals.empty());
  rig.loop.advance(0.8);
  EXPECT_EQ(rig.monitor->servers().size(), 3u);
  rig.loop.advance(0.2);
  EXPECT_EQ(rig.monitor->servers(), (std::vector<LocalServer>{server(1, 5174), server(2, 8080)}));
  EXPECT_TRUE(rig.monitor->isListed(server(1, 1)));
  EXPECT_FALSE(rig.monitor->isListed(server(3, 5174)));
  // The same id on a process that started at another time is another process.
  EXPECT_FALSE(rig.monitor->isListed(server(1, 5174, false, 778)));
}

TEST(LocalServersMonitorTest, OpensOnlyAddressesThatParse) {
  MonitorRig rig;
  rig.monitor->open(server(1, 5173));
  auto odd = server(1, 5173);
  odd.host = "?";
  rig.monitor->open(odd);
  EXPECT_EQ(rig.opened, std::vector<std::string>{"http://localhost:5173"});
}

TEST(LocalServersMonitorTest, RealStopEndsTheListedProcessAndNeverOneGivenItsIdLater) {
  // A listing may be ten seconds old: the id may have gone to another process since. That one is told
  // apart by its start time and left alone.
  test::ChildProcess listed({"sleep", "30"});
  test::ChildProcess later({"sleep", "30"});
  ASSERT_GT(listed.pid(), 0);
  ASSERT_GT(later.pid(), 0);
  const auto started = LocalServerInspector::processStartTime(listed.pid());
  const auto laterStarted = LocalServerInspector::processStartTime(later.pid());
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(laterStarted.has_value());
  test::ManualMainLoop loop;
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  LocalServersMonitor monitor(loop, activity, LocalServersMonitor::systemServices());

  // Start times other than the later process's own: the two may start within the same clock tick.
  for (const std::uint64_t other : {*laterStarted + 1, *laterStarted + 100000, std::uint64_t{0}}) {
    EXPECT_FALSE(monitor.stop(server(later.pid(), 3000, false, other), true)) << other;
    EXPECT_EQ(errno, ESRCH);
  }
  EXPECT_FALSE(monitor.stop(server(later.pid(), 3000, false, std::nullopt), true));
  EXPECT_FALSE(later.wait(0.5).has_value());
  EXPECT_TRUE(later.running());

  EXPECT_TRUE(monitor.stop(server(listed.pid(), 3000, false, started), false));
  const auto status = listed.wait(10);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(later.running());
  EXPECT_TRUE(monitor.stop(server(later.pid(), 3000, false, laterStarted), true));
  EXPECT_TRUE(later.wait(10).has_value());
}

TEST(LocalServersMonitorTest, StartTimesFromThisMachinesProcAndFromOddNames) {
  // This process's own entry, read by hand the simple way (its name has no spaces).
  std::ifstream self("/proc/self/stat");
  std::vector<std::string> fields;
  for (std::string f; self >> f;) fields.push_back(f);
  ASSERT_GT(fields.size(), 22u);
  EXPECT_EQ(LocalServerInspector::processStartTime(::getpid()), std::stoull(fields[21]));
  EXPECT_FALSE(LocalServerInspector::processStartTime(0).has_value());

  test::TempDir proc;
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
      {"7 (node) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n", 424242},
      {"7 (a) (b) c) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n", 424242},
      {"7 (short) S 1 2 3\n", std::nullopt},
      {"7 no name S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242\n", std::nullopt},
      {"7 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5 20\n", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    std::filesystem::create_directories(proc / "7");
    std::ofstream(proc / "7" / "stat") << line;
    EXPECT_EQ(LocalServerInspector::processStartTime(7, proc.path().string()), expected) << line;
  }
}

}  // namespace
}  // namespace quorvale
