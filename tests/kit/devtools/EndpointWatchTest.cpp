#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "QuorvaleKit/devtools/EndpointWatch.h"
#include "tests/support/LocalHttpServer.h"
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

struct Rig {
  test::ManualMainLoop loop{1000};
  ManualDevActivity activity;
  std::deque<std::function<void()>> jobs;
  std::vector<Probe> probes;
  std::map<std::string, EndpointProber::Check> answers;  // by URL; up with 200 when absent
  std::function<void(bool)> network;
  int networkPaths = 0;
  int notified = 0;
  std::unique_ptr<EndpointWatch> watch;
  Subscription sub;

  Rig() {
    EndpointWatch::Services s;
    s.probe = [this](const std::string& url, bool useGET, bool retry) {
      probes.push_back({url, useGET, retry});
      if (const auto it = answers.find(url); it != answers.end()) {
        auto a = it->second;
        a.result.date = loop.now();
        return a;
      }
      return EndpointProber::Check{{loop.now(), 200, 0.05, std::nullopt}, false};
    };
    s.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    s.makeNetworkPath = [this] { return std::make_unique<FakeNetworkPath>(&network, &networkPaths); };
    watch = std::make_unique<EndpointWatch>(loop, activity, s);
    sub = watch->observe([this] { ++notified; });
  }
  // Runs queued probes and applies their results until nothing is left.
  void runAll() {
    do {
      loop.runPending();
      while (!jobs.empty()) {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
      }
      loop.runPending();
    } while (!jobs.empty());
  }
  std::vector<std::string> probedUrls() const {
    std::vector<std::string> out;
    for (const auto& p : probes) out.push_back(p.url);
    return out;
  }
};

const std::string A = "https://a.example/", B = "https://b.example/", C = "http://localhost:8080/";

TEST(EndpointWatchTest, FirstDemandProbesEachAddressOnce) {
  Rig rig;
  rig.watch->demand("w1", std::vector{A, B, C});
  EXPECT_EQ(rig.jobs.size(), 3u);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{A, B, C}));
  EXPECT_EQ(rig.watch->states().size(), 3u);
  EXPECT_EQ(verdictOf(rig.watch->states().at(A)), EndpointVerdict::up);
  EXPECT_TRUE(rig.watch->watchingNetwork());

  // Another consumer: only its new address is probed now, and a shared one keeps one record.
  rig.watch->demand("w2", std::vector<std::string>{A, "https://d.example/"});
  EXPECT_EQ(rig.jobs.size(), 1u);
  rig.runAll();
  EXPECT_EQ(rig.probes.back().url, "https://d.example/");
  EXPECT_EQ(rig.watch->allWanted().size(), 4u);
  rig.loop.advance(EndpointWatch::interval);
  rig.runAll();
  EXPECT_EQ(rig.probes.size(), 8u);  // each wanted address once per look
}

TEST(EndpointWatchTest, PausedWatchStillProbesNewAddresses) {
  Rig rig;
  rig.activity.pause("locked");
  rig.watch->demand("w", std::vector{A});
  rig.runAll();
  EXPECT_EQ(rig.probes.size(), 1u);
  rig.loop.advance(3 * EndpointWatch::interval);
  rig.runAll();
  EXPECT_EQ(rig.probes.size(), 1u);
  rig.activity.resume("locked");  // the catch-up look
  rig.runAll();
  EXPECT_EQ(rig.probes.size(), 2u);
}

TEST(EndpointWatchTest, RecentlyProbedAddressesWaitForTheNextLook) {
  Rig rig;
  rig.watch->demand("w", std::vector{A});
  rig.runAll();
  rig.loop.advance(30);
  rig.watch->demand("w2", std::vector{B});  // probed at once, 30 s before the look
  rig.runAll();
  rig.loop.advance(30);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{A, B, A}));
  rig.loop.advance(60);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls(), (std::vector{A, B, A, A, B}));
}

TEST(EndpointWatchTest, InFlightAddressesAreNotProbedTwice) {
  Rig rig;
  rig.watch->demand("w", std::vector{A});
  rig.watch->refresh();
  rig.loop.advance(EndpointWatch::interval);
  EXPECT_EQ(rig.jobs.size(), 1u);
  rig.runAll();
  rig.watch->refresh();
  EXPECT_EQ(rig.jobs.size(), 1u);
}

TEST(EndpointWatchTest, WithdrawingTheLastKeyStopsEverythingButKeepsRecords) {
  Rig rig;
  rig.watch->demand("w", std::vector{A});
  rig.runAll();
  EXPECT_EQ(rig.networkPaths, 1);
  rig.watch->demand("w", std::vector<std::string>{});
  EXPECT_FALSE(rig.watch->poller()->hasTimer());
  EXPECT_FALSE(rig.watch->watchingNetwork());
  EXPECT_EQ(rig.networkPaths, 0);
  EXPECT_TRUE(rig.watch->states().contains(A));
  rig.loop.advance(5 * EndpointWatch::interval);
  EXPECT_TRUE(rig.jobs.empty());
}

TEST(EndpointWatchTest, GetWishesAndRetriesFollowTheRecord) {
  Rig rig;
  rig.answers[A] = EndpointProber::Check{{0, 200, 0.1, std::nullopt}, true};
  rig.answers[B] = EndpointProber::Check{{0, std::nullopt, std::nullopt, F::refused}, false};
  rig.watch->demand("w", std::vector{A, B});
  rig.runAll();
  rig.watch->refresh();
  rig.runAll();
  ASSERT_EQ(rig.probes.size(), 4u);
  EXPECT_FALSE(rig.probes[0].useGET);
  EXPECT_TRUE(rig.probes[2].useGET);  // remembered
  EXPECT_TRUE(rig.probes[1].retry);   // no record yet
  EXPECT_FALSE(rig.probes[3].retry);  // already down: no second chance
  EXPECT_EQ(verdictOf(rig.watch->states().at(B)), EndpointVerdict::down);

  rig.answers[A].wantsGET = false;
  rig.watch->refresh();
  rig.runAll();
  EXPECT_TRUE(rig.probes[4].useGET);  // a later probe never withdraws the wish
  rig.watch->forget(A);
  EXPECT_FALSE(rig.watch->states().contains(A));
  rig.watch->refresh();
  rig.runAll();
  EXPECT_FALSE(rig.probes.back().useGET);
}

TEST(EndpointWatchTest, OfflineAddressesAreProbedWhenTheNetworkReturns) {
  Rig rig;
  rig.watch->demand("w", std::vector{A, B});
  rig.runAll();
  rig.answers[A] = EndpointProber::Check{{0, std::nullopt, std::nullopt, F::offline}, false};
  rig.loop.advance(EndpointWatch::interval);
  rig.runAll();
  const auto& health = rig.watch->states().at(A);
  EXPECT_EQ(verdictOf(health), EndpointVerdict::unknown);
  EXPECT_EQ(health.verdict->status, 200);  // the last online result stays
  rig.answers.erase(A);
  const auto before = rig.probes.size();
  ASSERT_TRUE(rig.network);
  rig.network(false);
  rig.runAll();
  EXPECT_EQ(rig.probes.size(), before);
  rig.network(true);
  rig.runAll();
  EXPECT_EQ(rig.probedUrls().back(), A);
  EXPECT_EQ(rig.probes.size(), before + 1);
  EXPECT_EQ(verdictOf(rig.watch->states().at(A)), EndpointVerdict::up);
}

TEST(EndpointWatchTest, UnchangedRecordsPublishNothing) {
  Rig rig;
  rig.answers[A] = EndpointProber::Check{{0, std::nullopt, std::nullopt, F::offline}, false};
  rig.watch->demand("w", std::vector{A});
  for (int i = 0; i < 21; ++i) {
    rig.watch->refresh();
    rig.runAll();
  }
  const int before = rig.notified;
  rig.watch->refresh();
  rig.runAll();
  EXPECT_EQ(rig.notified, before);
  rig.answers.erase(A);
  rig.watch->refresh();
  rig.runAll();
  EXPECT_EQ(rig.notified, before + 1);
}

TEST(EndpointWatchTest, DemoShowsGivenRecordsAndProbesNothing) {
  Rig rig;
  rig.watch->demand("w", std::vector{A});
  const std::map<std::string, EndpointHealth> demo{{B, EndpointHealth{}}};
  rig.watch->showDemo(demo);
  rig.runAll();  // the first probe's result arrives during the demo and is dropped
  EXPECT_EQ(rig.watch->states(), demo);
  rig.loop.advance(2 * EndpointWatch::interval);
  EXPECT_TRUE(rig.jobs.empty());
  rig.watch->showDemo(std::nullopt);
  EXPECT_TRUE(rig.watch->states().empty());
  EXPECT_EQ(rig.jobs.size(), 1u);
  rig.runAll();
  EXPECT_TRUE(rig.watch->states().contains(A));
}

TEST(EndpointWatchTest, ForgettingDuringAProbeStillRecordsItsResult) {
  Rig rig;
  rig.watch->demand("w", std::vector{A});
  rig.runAll();
  rig.watch->refresh();
  rig.watch->forget(A);
  rig.runAll();
  ASSERT_TRUE(rig.watch->states().contains(A));
  EXPECT_EQ(rig.watch->states().at(A).latencies.size(), 1u);
}

TEST(EndpointWatchTest, ProbesARealLocalServerEndToEnd) {
  test::LocalHttpServer server(
      [](const std::string&) { return test::RawReply{{test::LocalHttpServer::reply(204, "No Content")}}; });
  ASSERT_TRUE(server.ok());
  test::ManualMainLoop loop;
  ManualDevActivity activity;
  auto services = EndpointWatch::systemServices();
  services.makeNetworkPath = nullptr;
  services.background = [](std::function<void()> job) { job(); };  // on this thread, for the test
  EndpointWatch watch(loop, activity, services);
  const auto url =
      EndpointURL::check("127.0.0.1:" + std::to_string(server.port()) + "/health", EndpointTransportPolicy::current());
  ASSERT_TRUE(url.has_value());
  watch.demand("w", std::vector{*url});
  loop.runPending();
  ASSERT_TRUE(watch.states().contains(*url));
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
