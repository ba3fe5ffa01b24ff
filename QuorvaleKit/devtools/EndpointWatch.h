#pragma once
// Keeps the health of every web address that some widget wants watched: a newly asked address is probed at
// once, even while paused; all of them every minute while nothing is paused; offline ones when a route returns.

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
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"
#include "QuorvaleKit/system/linux/NetworkPath.h"

namespace quorvale {

class QuorvaleActivity;

class EndpointWatch : public PublishedState<EndpointWatch> {
 public:
  // Each watched address's health.
  using State = std::map<std::string, EndpointHealth>;
  struct Services {
    // One blocking probe; runs on one of the watch's probers.
    std::function<EndpointProber::Check(const std::string& url, bool useGET, bool retry)> probe;
    std::function<std::unique_ptr<NetworkPath>()> makeNetworkPath;
    // How many probes run at once, so one slow address does not hold up the rest.
    std::size_t probesAtOnce = 4;
  };
  static Services systemServices();

  static constexpr Duration interval = 60;
  static constexpr Duration dueAfter = 45;
  static constexpr Duration streakGap = 180;
  // Normalised web addresses.
  using Addresses = std::set<std::string>;

  EndpointWatch(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ~EndpointWatch();
  EndpointWatch(const EndpointWatch&) = delete;
  EndpointWatch& operator=(const EndpointWatch&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static EndpointWatch& shared();

  // Watches the addresses while the token lives; one that no view wanted yet is probed at once, as an
  // action the user asked for. No addresses: no demand.
  [[nodiscard]] DemandToken demand(Addresses urls);
  // Probes every wanted address now, unless a look is under way or the session is paused (the wake does).
  void refresh();
  void forget(const std::string& url);
  // A demo stands in at once and nothing is probed while it does; its end probes every wanted address.
  void setDemo(std::optional<State> demo);

  const State& states() const { return state(); }
  bool isDemo() const { return demo().has_value(); }

  Addresses allWanted() const { return service_.live().value_or(Addresses{}); }
  // The addresses whose probe is under way.
  Addresses checking() const;
  bool watchingNetwork() const { return network_ != nullptr; }

  // For the owner's diagnostics and tests.
  const DemandServiceCore& service() const { return service_; }

 private:
  struct Ask {
    std::string url;
    bool useGET = false;
    bool retry = false;
  };
  struct Probed {
    std::string url;
    EndpointProber::Check check;
    friend bool operator==(const Probed&, const Probed&) = default;
  };
  using Round = std::vector<Probed>;
  class Probers;

  DemandService<State, Addresses, Round>::ReadStep plan(const Addresses& wanted);
  // The state with a round's results recorded.
  State fold(State state, const Round& round);
  std::vector<Ask> ask(const std::vector<std::string>& urls, Addresses& into);
  void probeNow(const std::vector<std::string>& urls);
  void watchNetwork(bool on);
  void networkReturned();

  MainLoop& loop_;
  Services services_;
  // The addresses of the look under way, and those probed as actions.
  Addresses inRead_;
  Addresses inAction_;
  std::map<std::string, TimePoint> asked_;
  std::set<std::string> wantsGET_;
  // The next look probes every wanted address (a refresh), or the offline ones too (a route returned).
  bool everything_ = false;
  bool routeBack_ = false;
  std::unique_ptr<NetworkPath> network_;
  LifetimeGuard guard_;
  // Used only on the service's worker; it waits for their probes, so they go after it.
  std::unique_ptr<Probers> probers_;
  friend PublishedState<EndpointWatch>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Addresses, Round> service_;
};

}  // namespace quorvale
