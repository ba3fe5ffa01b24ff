#include <gtest/gtest.h>

#include <csignal>
#include <deque>

#include "QuorvaleKit/localdev/LocalServers.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

LocalServer server(int pid, int port, bool service = false) {
  return {pid, service ? "postgres" : "node", port, "localhost", std::nullopt, std::nullopt, std::nullopt, service};
}

struct MonitorRig {
  test::ManualMainLoop loop{1000.0};
  ManualDevActivity activity;
  std::deque<std::function<void()>> background;
  std::optional<std::vector<LocalServer>> answer = std::vector<LocalServer>{server(10, 3000)};
  int scans = 0;
  std::vector<std::pair<int, int>> signals;
  int signalResult = 0;
  std::vector<std::string> opened;
  std::unique_ptr<LocalServersMonitor> monitor;

  MonitorRig() {
    LocalServersMonitor::Services s;
    s.scan = [this] {
      ++scans;
      return answer;
    };
    s.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
    s.signal = [this](int pid, int sig) {
      signals.emplace_back(pid, sig);
      return signalResult;
    };
    s.openUrl = [this](const std::string& url) { opened.push_back(url); };
    monitor = std::make_unique<LocalServersMonitor>(loop, activity, std::move(s));
  }
  void finishScans() {
    while (!background.empty()) {
      auto w = std::move(background.front());
      background.pop_front();
      w();
    }
    loop.runPending();
  }
};

TEST(LocalServersMonitorTest, OneScanAtATimeAndOnlyWhileDemanded) {
  MonitorRig rig;
  rig.monitor->refresh();
  rig.monitor->refresh();
  EXPECT_TRUE(rig.monitor->scanning());
  EXPECT_EQ(rig.background.size(), 1u);
  rig.finishScans();
  EXPECT_FALSE(rig.monitor->scanning());
  EXPECT_TRUE(rig.monitor->scanned());
  EXPECT_EQ(rig.monitor->servers(), *rig.answer);
  rig.monitor->refresh();
  EXPECT_EQ(rig.background.size(), 1u);
  rig.finishScans();
  EXPECT_EQ(rig.scans, 2);

  // A look that just happened is not repeated when the first demand arrives.
  rig.monitor->demand("early", true);
  rig.monitor->demand("early", false);
  EXPECT_TRUE(rig.background.empty());
  rig.loop.advance(LocalServersMonitor::pollInterval);
  rig.monitor->demand("widget", true);
  rig.finishScans();
  EXPECT_EQ(rig.scans, 3);
  rig.loop.advance(LocalServersMonitor::pollInterval);
  rig.finishScans();
  EXPECT_EQ(rig.scans, 4);
  rig.monitor->demand("widget", false);
  rig.loop.advance(10 * LocalServersMonitor::pollInterval);
  rig.finishScans();
  EXPECT_EQ(rig.scans, 4);
}

TEST(LocalServersMonitorTest, AbsentResultKeepsTheListAndEqualResultsChangeNothing) {
  MonitorRig rig;
  rig.monitor->refresh();
  rig.finishScans();
  const auto first = rig.monitor->servers();
  rig.answer.reset();  // lsof missing
  rig.monitor->refresh();
  rig.finishScans();
  EXPECT_EQ(rig.monitor->servers(), first);
  EXPECT_TRUE(rig.monitor->scanned());
  EXPECT_FALSE(rig.monitor->scanning());
}

TEST(LocalServersMonitorTest, DemoModeIgnoresScansAndLeavingItRescansOnlyWithDemand) {
  for (const bool demanded : {true, false}) {
    MonitorRig rig;
    if (demanded) rig.monitor->demand("w", true);  // a scan is now under way
    const std::vector<LocalServer> sample{server(1, 5173), server(2, 5432, true)};
    rig.monitor->showDemo(sample, true);
    rig.finishScans();  // the late result is dropped
    EXPECT_EQ(rig.monitor->servers(), sample);
    EXPECT_TRUE(rig.monitor->scanned());
    rig.monitor->refresh();
    rig.loop.advance(3 * LocalServersMonitor::pollInterval);
    EXPECT_TRUE(rig.background.empty());
    EXPECT_EQ(rig.monitor->devServers(), std::vector<LocalServer>{sample[0]});
    EXPECT_EQ(rig.monitor->services(), std::vector<LocalServer>{sample[1]});

    rig.monitor->showDemo(std::nullopt, true);
    EXPECT_TRUE(rig.monitor->servers().empty());
    EXPECT_FALSE(rig.monitor->scanned());
    EXPECT_EQ(rig.background.size(), demanded ? 1u : 0u);
  }
  MonitorRig rig;
  rig.monitor->showDemo(std::vector<LocalServer>{server(1, 5173)}, false);
  EXPECT_FALSE(rig.monitor->scanned());
}

TEST(LocalServersMonitorTest, StoppingSignalsTheProcessAndRescans) {
  struct Case {
    int pid;
    bool force;
    int signalResult;
    bool sent;
    std::vector<std::pair<int, int>> signals;
  };
  const std::vector<Case> cases = {
      {0, false, 0, false, {}},
      {1, true, 0, false, {}},
      {4242, false, 0, true, {{4242, SIGTERM}}},
      {4242, true, 0, true, {{4242, SIGKILL}}},
      {4242, false, -1, false, {{4242, SIGTERM}}},
  };
  for (const auto& c : cases) {
    MonitorRig rig;
    rig.signalResult = c.signalResult;
    EXPECT_EQ(rig.monitor->stop(server(c.pid, 3000), c.force), c.sent);
    EXPECT_EQ(rig.signals, c.signals);
    rig.loop.advance(0.6);
    EXPECT_TRUE(rig.background.empty());
    rig.loop.advance(0.2);
    EXPECT_EQ(rig.background.size(), c.sent ? 1u : 0u) << c.pid;
  }
}

TEST(LocalServersMonitorTest, StoppingInDemoModeRemovesTheEntryLater) {
  MonitorRig rig;
  rig.monitor->showDemo(std::vector<LocalServer>{server(1, 5173), server(1, 5174), server(2, 8080)}, true);
  EXPECT_TRUE(rig.monitor->stop(server(1, 5173), false));
  EXPECT_TRUE(rig.signals.empty());
  rig.loop.advance(0.8);
  EXPECT_EQ(rig.monitor->servers().size(), 3u);
  rig.loop.advance(0.2);
  EXPECT_EQ(rig.monitor->servers(), (std::vector<LocalServer>{server(1, 5174), server(2, 8080)}));
  EXPECT_TRUE(rig.monitor->isListed(server(1, 1)));
  EXPECT_FALSE(rig.monitor->isListed(server(3, 5174)));
}

TEST(LocalServersMonitorTest, OpensOnlyAddressesThatParse) {
  MonitorRig rig;
  rig.monitor->open(server(1, 5173));
  auto odd = server(1, 5173);
  odd.host = "?";
  rig.monitor->open(odd);
  EXPECT_EQ(rig.opened, std::vector<std::string>{"http://localhost:5173"});
}

TEST(LocalServersMonitorTest, RealStopEndsARealProcess) {
  test::ChildProcess child({"sleep", "30"});
  ASSERT_GT(child.pid(), 0);
  test::ManualMainLoop loop;
  ManualDevActivity activity;
  LocalServersMonitor monitor(loop, activity, LocalServersMonitor::systemServices());
  EXPECT_TRUE(monitor.stop(server(child.pid(), 3000), false));
  const auto status = child.wait(5);
  ASSERT_TRUE(status.has_value());
}

}  // namespace
}  // namespace quorvale
