#pragma once
// Keeps the health of every web address that some widget wants watched: new addresses are probed at once,
// all of them every minute while wanted and nothing is paused, offline ones again when the network returns.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/devtools/EndpointProbe.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/DevPoller.h"
#include "QuorvaleKit/system/linux/NetworkPath.h"

namespace quorvale {

class EndpointWatch {
 public:
  struct Services {
    // One blocking probe; run off the main thread.
    std::function<EndpointProber::Check(const std::string& url, bool useGET, bool retry)> probe;
    // Runs a probe off the main thread; none: on the watch's own workers.
    std::function<void(std::function<void()>)> background;
    std::function<std::unique_ptr<NetworkPath>()> makeNetworkPath;
  };
  static Services systemServices();

  static constexpr Duration interval = 60;
  static constexpr Duration dueAfter = 45;
  static constexpr Duration streakGap = 180;

  EndpointWatch(MainLoop& loop, DevActivity& activity, Services services);
  ~EndpointWatch();
  EndpointWatch(const EndpointWatch&) = delete;
  EndpointWatch& operator=(const EndpointWatch&) = delete;

  static EndpointWatch& shared();

  // Registers one consumer's addresses (normalised), or withdraws them with none or an empty list.
  void demand(const std::string& key, const std::optional<std::vector<std::string>>& urls);
  void refresh();
  void forget(const std::string& url);
  void showDemo(const std::optional<std::map<std::string, EndpointHealth>>& states);

  const std::map<std::string, EndpointHealth>& states() const { return states_; }
  bool isDemo() const { return isDemo_; }
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

  std::vector<std::string> allWanted() const;
  const DevPoller* poller() const { return poller_.get(); }
  bool watchingNetwork() const { return network_ != nullptr; }

 private:
  void look();
  void check(const std::vector<std::string>& urls);
  void record(const EndpointCheckResult& result, const std::string& key, bool usedGET);
  void watchNetwork(bool on);
  void networkReturned();
  void runProbe(std::function<void()> work);

  static constexpr std::size_t kProbers = 4;

  MainLoop& loop_;
  DevActivity& activity_;
  Services services_;
  std::map<std::string, EndpointHealth> states_;
  bool isDemo_ = false;
  std::map<std::string, std::vector<std::string>> wanted_;
  std::set<std::string> checking_;
  std::map<std::string, TimePoint> asked_;
  std::set<std::string> wantsGET_;
  std::unique_ptr<NetworkPath> network_;
  std::unique_ptr<DevPoller> poller_;
  ObserverList<> observers_;
  std::size_t nextProber_ = 0;
  LifetimeGuard guard_;
  // Last, so probes in hand end before anything they use goes; made as probes come.
  std::vector<std::unique_ptr<Worker>> probers_;
};

}  // namespace quorvale
