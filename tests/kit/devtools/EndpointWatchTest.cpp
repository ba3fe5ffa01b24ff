#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "QuorvaleKit/devtools/EndpointWatch.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using F = EndpointCheckFailure;

struct FakeNetworkPath final : NetworkPath {
  explicit FakeNetworkPath(std::function<void(bool)>* slot, int* live) : slot_(slot), live_(live) { ++*live_; }
  ~FakeNetworkPath() override { --*live_; }
  void start(std::function<void(bool)> handler) override { *slot_ = std::move(handler); }
  void cancel() override { *slot_ = nullptr; }
  std::function<void(bool)>* slot_;
  int* live_;
};

struct Probe {
  std::string url;
  bool useGET, retry;
};

// Probes run on the watch's probers against answers the test sets; the test lets them land.
struct Rig {
  test::ManualMainLoop loop{1000};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  // Guards what the probers touch.
  mutable std::mutex mutex;
  std::vector<Probe> probeLog;
  std::map<std::string, EndpointProber::Check> answers;  // by URL; up with 200 when absent
  TimePoint clock = 1000;
  std::function<void(bool)> network;
  int networkPaths = 0;
  int notified = 0;
  // While held, a probe waits before it starts: the test sees it in flight.
  bool held = false;
  std::condition_variable heldChanged;
  std::unique_ptr<EndpointWatch> watch;
  Subscription sub;

  Rig() {
    EndpointWatch::Services s;
    s.probe = [this](const std::string& url, bool useGET, bool retry) {
      std::unique_lock lock(mutex);
      heldChanged.wait(lock, [this] { return !held; });
      probeLog.push_back({url, useGET, retry});
      if (const auto it = answers.find(url); it != answers.end()) {
        auto a = it->second;
        a.result.date = clock;
        return a;
      }
      return EndpointProber::Check{{clock, 200, 0.05, std::nullopt}, false};
    };
    s.makeNetworkPath = [this] { return std::make_unique<FakeNetworkPath>(&network, &networkPaths); };
    // One at a time, so the probes come in the order asked.
    s.probesAtOnce = 1;
    watch = std::make_unique<EndpointWatch>(loop, activity, s);
    sub = watch->observe([this] { ++notified; });
  }
  // Lands every probe in hand, and what their landings start.
  void runAll() {
    loop.runPending();
    while (!watch->checking().empty()) {
      ASSERT_TRUE(loop.waitForPosted()) << "a probe did not land";
      loop.runPending();
    }
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      held = on;
    }
    heldChanged.notify_all();
  }
  void advance(Duration d) {
    {
      std::lock_guard lock(mutex);
      clock = loop.now() + d;
    }
    loop.advance(d);
  }
  void answer(const std::string& url, std::optional<EndpointProber::Check> check) {
    std::lock_guard lock(mutex);
    if (check) {
      answers[url] = *check;
    } else {
      answers.erase(url);
    }
  }
  std::vector<Probe> probes() const {
    std::lock_guard lock(mutex);
    return probeLog;
  }
  std::vector<std::string> probedUrls() const {
    std::vector<std::string> out;
    for (const auto& p : probes()) out.push_back(p.url);
    return out;
  }
};

using Addresses = EndpointWatch::Addresses;
const std::string A = "https://a.example/", B = "https://b.example/", C = "http://localhost:8080/";

TEST(EndpointWatchTest, FirstDemandProbesEachAddressOnce) {
  Rig rig;
  DemandToken w1 = rig.watch->demand({A, B, C});
  EXPECT_EQ(rig.watch->checking(), (Addresses{A, B, C}));
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{C, A, B}));  // in the order of the set
  EXPECT_EQ(rig.watch->states().size(), 3u);
  EXPECT_EQ(verdictOf(rig.watch->states().at(A)), EndpointVerdict::up);
  EXPECT_TRUE(rig.watch->watchingNetwork());

  // Another view: only its new address is probed now, and a shared one keeps one record.
  DemandToken w2 = rig.watch->demand({A, "https://d.example/"});
  EXPECT_EQ(rig.watch->checking(), (Addresses{"https://d.example/"}));
  rig.runAll();
  EXPECT_EQ(rig.probes().back().url, "https://d.example/");
  EXPECT_EQ(rig.watch->allWanted().size(), 4u);
  rig.advance(EndpointWatch::interval);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 8u);  // each wanted address once per look
}

TEST(EndpointWatchTest, PausedWatchStillProbesNewAddresses) {
  Rig rig;
  rig.source->report(ActivityPause::locked, true);
  DemandToken w = rig.watch->demand({A});
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 1u);
  rig.advance(3 * EndpointWatch::interval);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 1u);
  // Asked while paused: the look waits for the wake.
  rig.watch->refresh();
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 1u);
  rig.source->report(ActivityPause::locked, false);  // the catch-up look
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 2u);
}

TEST(EndpointWatchTest, RecentlyProbedAddressesWaitForTheNextLook) {
  Rig rig;
  DemandToken w = rig.watch->demand({A});
  rig.runAll();
  rig.advance(30);
  DemandToken w2 = rig.watch->demand({B});  // probed at once, 30 s before the look
  rig.runAll();
  rig.advance(30);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{A, B, A}));
  rig.advance(60);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{A, B, A, A, B}));
}

TEST(EndpointWatchTest, InFlightAddressesAreNotProbedTwice) {
  Rig rig;
  rig.hold(true);
  DemandToken w = rig.watch->demand({A});
  rig.watch->refresh();
  rig.advance(EndpointWatch::interval);
  EXPECT_EQ(rig.watch->checking(), (Addresses{A}));
  rig.hold(false);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 1u);
  rig.hold(true);
  rig.watch->refresh();
  rig.watch->refresh();
  EXPECT_EQ(rig.watch->checking(), (Addresses{A}));
  rig.hold(false);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 2u);
}

TEST(EndpointWatchTest, WithdrawingTheLastTokenStopsEverythingButKeepsRecords) {
  Rig rig;
  DemandToken w = rig.watch->demand({A});
  rig.runAll();
  EXPECT_EQ(rig.networkPaths, 1);
  w.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.watch->service().nextRead().has_value());
  EXPECT_FALSE(rig.watch->watchingNetwork());
  EXPECT_EQ(rig.networkPaths, 0);
  EXPECT_TRUE(rig.watch->states().contains(A));
  rig.advance(5 * EndpointWatch::interval);
  EXPECT_TRUE(rig.watch->checking().empty());
  EXPECT_EQ(rig.probes().size(), 1u);
  // No addresses ask for nothing.
  DemandToken none = rig.watch->demand({});
  EXPECT_FALSE(none.holds());
  EXPECT_FALSE(rig.watch->watchingNetwork());
}

TEST(EndpointWatchTest, GetWishesAndRetriesFollowTheRecord) {
  Rig rig;
  rig.answer(A, EndpointProber::Check{{0, 200, 0.1, std::nullopt}, true});
  rig.answer(B, EndpointProber::Check{{0, std::nullopt, std::nullopt, F::refused}, false});
  DemandToken w = rig.watch->demand({A, B});
  rig.runAll();
  rig.watch->refresh();
  rig.runAll();
  auto probes = rig.probes();
  ASSERT_EQ(probes.size(), 4u);
  EXPECT_FALSE(probes[0].useGET);
  EXPECT_TRUE(probes[2].useGET);  // remembered
  EXPECT_TRUE(probes[1].retry);   // no record yet
  EXPECT_FALSE(probes[3].retry);  // already down: no second chance
  EXPECT_EQ(verdictOf(rig.watch->states().at(B)), EndpointVerdict::down);

  rig.answer(A, EndpointProber::Check{{0, 200, 0.1, std::nullopt}, false});
  rig.watch->refresh();
  rig.runAll();
  EXPECT_TRUE(rig.probes()[4].useGET);  // a later probe never withdraws the wish
  rig.watch->forget(A);
  EXPECT_FALSE(rig.watch->states().contains(A));
  rig.watch->refresh();
  rig.runAll();
  probes = rig.probes();
  EXPECT_EQ(probes[probes.size() - 2].url, A);
  EXPECT_FALSE(probes[probes.size() - 2].useGET);
}

TEST(EndpointWatchTest, OfflineAddressesAreProbedWhenTheNetworkReturns) {
  Rig rig;
  DemandToken w = rig.watch->demand({A, B});
  rig.runAll();
  rig.answer(A, EndpointProber::Check{{0, std::nullopt, std::nullopt, F::offline}, false});
  rig.advance(EndpointWatch::interval);
  rig.runAll();
  const auto& health = rig.watch->states().at(A);
  EXPECT_EQ(verdictOf(health), EndpointVerdict::unknown);
  EXPECT_EQ(health.verdict->status, 200);  // the last online result stays
  rig.answer(A, std::nullopt);
  const auto before = rig.probes().size();
  ASSERT_TRUE(rig.network);
  rig.network(false);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), before);
  rig.network(true);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls().back(), A);
  EXPECT_EQ(rig.probes().size(), before + 1);
  EXPECT_EQ(verdictOf(rig.watch->states().at(A)), EndpointVerdict::up);

  // With nothing offline a returning route probes nothing.
  rig.network(true);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), before + 1);
}

TEST(EndpointWatchTest, ARouteReturningWhilePausedProbesTheOfflineAddressesOnWake) {
  Rig rig;
  rig.answer(A, EndpointProber::Check{{0, std::nullopt, std::nullopt, F::offline}, false});
  DemandToken w = rig.watch->demand({A, B});
  rig.runAll();
  ASSERT_TRUE(rig.watch->states().at(A).offline);
  rig.answer(A, std::nullopt);
  rig.source->report(ActivityPause::displaysAsleep, true);
  rig.network(true);
  rig.runAll();
  EXPECT_EQ(rig.probes().size(), 2u);
  rig.advance(10);
  rig.source->report(ActivityPause::displaysAsleep, false);
  EXPECT_EQ(rig.watch->checking(), (Addresses{A}));
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{A, B, A}));
  EXPECT_FALSE(rig.watch->states().at(A).offline);
}

TEST(EndpointWatchTest, UnchangedRecordsPublishNothing) {
  Rig rig;
  rig.answer(A, EndpointProber::Check{{0, std::nullopt, std::nullopt, F::offline}, false});
  DemandToken w = rig.watch->demand({A});
  for (int i = 0; i < 21; ++i) {
    rig.watch->refresh();
    rig.runAll();
  }
  const int before = rig.notified;
  rig.watch->refresh();
  rig.runAll();
  EXPECT_EQ(rig.notified, before);
  rig.answer(A, std::nullopt);
  rig.watch->refresh();
  rig.runAll();
  EXPECT_EQ(rig.notified, before + 1);
}

TEST(EndpointWatchTest, DemoShowsGivenRecordsAndProbesNothing) {
  Rig rig;
  DemandToken w = rig.watch->demand({A});
  const std::map<std::string, EndpointHealth> demo{{B, EndpointHealth{}}};
  rig.watch->setDemo(demo);
  rig.runAll();  // the first probe's result arrives during the demo and is dropped
  EXPECT_EQ(rig.watch->states(), demo);
  rig.advance(2 * EndpointWatch::interval);
  EXPECT_TRUE(rig.watch->checking().empty());
  EXPECT_EQ(rig.probes().size(), 1u);
  rig.watch->setDemo(std::nullopt);
  EXPECT_TRUE(rig.watch->states().empty());
  EXPECT_EQ(rig.watch->checking(), (Addresses{A}));
  rig.runAll();
  EXPECT_TRUE(rig.watch->states().contains(A));
}

TEST(EndpointWatchTest, ForgettingDuringAProbeStillRecordsItsResult) {
  Rig rig;
  DemandToken w = rig.watch->demand({A});
  rig.runAll();
  rig.watch->refresh();
  rig.watch->forget(A);
  rig.runAll();
  ASSERT_TRUE(rig.watch->states().contains(A));
  EXPECT_EQ(rig.watch->states().at(A).latencies.size(), 1u);
}

TEST(EndpointWatchTest, ASlowAddressDoesNotHoldUpTheRest) {
  test::ManualMainLoop loop;
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  std::mutex mutex;
  std::condition_variable changed;
  bool bProbed = false;
  bool aSawB = false;
  EndpointWatch::Services services;
  // A's probe ends only once B's has run: with one prober it would wait out the limit.
  services.probe = [&](const std::string& url, bool, bool) {
    std::unique_lock lock(mutex);
    if (url == A) {
      aSawB = changed.wait_for(lock, std::chrono::seconds(60), [&] { return bProbed; });
    } else {
      bProbed = true;
      changed.notify_all();
    }
    return EndpointProber::Check{{0, 200, 0.05, std::nullopt}, false};
  };
  services.probesAtOnce = 2;
  EndpointWatch watch(loop, activity, services);
  DemandToken w = watch.demand({A, B});
  test::runUntil(loop, [&] { return watch.states().size() == 2; });
  std::lock_guard lock(mutex);
  EXPECT_TRUE(aSawB);
}

TEST(EndpointWatchTest, ProbesARealLocalServerEndToEnd) {
  test::LocalHttpServer server(
      [](const std::string&) { return test::RawReply{{test::LocalHttpServer::reply(204, "No Content")}}; });
  ASSERT_TRUE(server.ok());
  test::ManualMainLoop loop;
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  auto services = EndpointWatch::systemServices();
  services.makeNetworkPath = nullptr;
  EndpointWatch watch(loop, activity, services);
  const auto url =
      EndpointURL::check("127.0.0.1:" + std::to_string(server.port()) + "/health", EndpointTransportPolicy::current());
  ASSERT_TRUE(url.has_value());
  DemandToken w = watch.demand({*url});
  test::runUntil(loop, [&] { return watch.states().contains(*url); });
  EXPECT_EQ(watch.states().at(*url).verdict->status, 204);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(NetworkPathTest, SystemPathReportsTheRoutesAtStartAndStopsOnCancel) {
  auto path = makeSystemNetworkPath();
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> reports;
  path->start([&](bool satisfied) {
    std::lock_guard g(m);
    reports.push_back(satisfied);
    cv.notify_all();
  });
  {
    std::unique_lock g(m);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(5), [&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), hasUsableNetwork());
  }
  path->cancel();
  const auto count = reports.size();
  path->cancel();  // twice is harmless
  EXPECT_EQ(reports.size(), count);
}

}  // namespace
}  // namespace quorvale
