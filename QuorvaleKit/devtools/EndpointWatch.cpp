#include "QuorvaleKit/devtools/EndpointWatch.h"

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

// One round of probes, a few at a time on the pool for waiting work: each takes the next address when it
// is free, so one slow address does not hold up the rest. Used on the service's worker only.
class EndpointWatch::Probers {
 public:
  Probers(decltype(Services::probe) probe, std::size_t most) : probe_(std::move(probe)), most_(most) {}

  Round run(const std::vector<Ask>& asks) {
    return parallelMap(
        asks, most_,
        [&](const Ask& ask) {
          return Probed{ask.url, probe_(ask.url, ask.useGET, ask.retry)};
        },
        WorkerPool::waiting);
  }

 private:
  decltype(Services::probe) probe_;
  std::size_t most_;
};

EndpointWatch::Services EndpointWatch::systemServices() {
  Services s;
  s.probe = [](const std::string& url, bool useGET, bool retry) {
    EndpointProber::Options options;
    options.online = [] { return hasUsableNetwork(); };
    return EndpointProber::check(url, useGET, retry, options);
  };
  s.makeNetworkPath = makeSystemNetworkPath;
  return s;
}

EndpointWatch::EndpointWatch(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      probers_(std::make_unique<Probers>(services_.probe, services_.probesAtOnce)),
      service_(loop, activity, "kit.endpoints",
               {.plan = [this](const Addresses& wanted) { return plan(wanted); },
                .next = [](const State&, const Addresses&) { return interval; },
                .combine =
                    [](const std::vector<Addresses>& all) {
                      Addresses wanted;
                      for (const auto& urls : all) wanted.insert(urls.begin(), urls.end());
                      return wanted;
                    },
                // A newly wanted address is probed as an action when it is asked for: no look at once.
                .covers = [](const Addresses&, const Addresses&) { return true; },
                .fold = [this](const State& state, Round round) { return fold(state, round); },
                .running = [this](bool running) { watchNetwork(running); }}) {}

EndpointWatch::~EndpointWatch() {
  if (network_) network_->cancel();
}

EndpointWatch& EndpointWatch::shared() {
  return KitContext::required().service<EndpointWatch>(
      [](KitContext& kit) { return std::make_unique<EndpointWatch>(kit.loop(), kit.activity(), systemServices()); });
}

EndpointWatch::Addresses EndpointWatch::checking() const {
  Addresses out = inAction_;
  if (service_.isReading()) out.insert(inRead_.begin(), inRead_.end());
  return out;
}

DemandToken EndpointWatch::demand(Addresses urls) {
  if (urls.empty()) return {};
  const auto known = allWanted();
  std::vector<std::string> added;
  for (const auto& url : urls)
    if (!known.contains(url)) added.push_back(url);
  // Before the demand, so the look it may start finds them in hand.
  probeNow(added);
  return service_.demand(std::move(urls));
}

std::vector<EndpointWatch::Ask> EndpointWatch::ask(const std::vector<std::string>& urls, Addresses& into) {
  const auto inHand = checking();
  std::vector<Ask> asks;
  for (const auto& url : urls) {
    if (inHand.contains(url)) continue;  // its probe is in flight
    into.insert(url);
    asked_[url] = loop_.now();
    const auto state = states().find(url);
    // An address that was already down is not retried; one that just went down gets a second chance.
    const bool retry = state == states().end() || !state->second.verdict || state->second.verdict->isUp();
    asks.push_back({url, wantsGET_.contains(url), retry});
  }
  return asks;
}

DemandService<EndpointWatch::State, EndpointWatch::Addresses, EndpointWatch::Round>::ReadStep EndpointWatch::plan(
    const Addresses& wanted) {
  const bool everything = std::exchange(everything_, false);
  const bool routeBack = std::exchange(routeBack_, false);
  const TimePoint now = loop_.now();
  std::vector<std::string> due;
  for (const auto& url : wanted) {
    const auto asked = asked_.find(url);
    const auto state = states().find(url);
    const bool offline = state != states().end() && state->second.offline;
    if (everything || asked == asked_.end() || now - asked->second >= dueAfter || (routeBack && offline))
      due.push_back(url);
  }
  // The last look landed or was dropped.
  inRead_.clear();
  auto asks = ask(due, inRead_);
  if (asks.empty()) return {};
  return [probers = probers_.get(), asks = std::move(asks)] { return probers->run(asks); };
}

void EndpointWatch::probeNow(const std::vector<std::string>& urls) {
  if (demo()) return;
  auto asks = ask(urls, inAction_);
  if (asks.empty()) return;
  service_.perform([this, probers = probers_.get(), asks = std::move(asks)]() -> std::function<void()> {
    return [this, round = probers->run(asks)] {
      for (const auto& probed : round) inAction_.erase(probed.url);
      // A result that comes back under a demo is dropped.
      if (!demo()) service_.publishRead(fold(state(), round));
    };
  });
}

EndpointWatch::State EndpointWatch::fold(State state, const Round& round) {
  for (const auto& probed : round) {
    if (probed.check.wantsGET) wantsGET_.insert(probed.url);
    state[probed.url].record(probed.check.result, streakGap);
  }
  return state;
}

void EndpointWatch::watchNetwork(bool on) {
  if (on && !network_ && services_.makeNetworkPath) {
    network_ = services_.makeNetworkPath();
    // Told on the path's own thread; the path is cancelled before the watch goes.
    network_->start([returned = guard_.posted(loop_, [this] { networkReturned(); })](bool satisfied) {
      if (satisfied) returned();
    });
  } else if (!on && network_) {
    network_->cancel();
    network_.reset();
  }
}

void EndpointWatch::networkReturned() {
  const auto wanted = allWanted();
  const bool anyOffline = std::any_of(wanted.begin(), wanted.end(), [this](const std::string& url) {
    const auto it = states().find(url);
    return it != states().end() && it->second.offline;
  });
  if (!anyOffline) return;
  routeBack_ = true;
  service_.sourceChanged();
}

void EndpointWatch::refresh() {
  // A look under way brings fresh data already.
  if (service_.isReading()) return;
  everything_ = true;
  service_.readNow();
}

void EndpointWatch::forget(const std::string& url) {
  asked_.erase(url);
  wantsGET_.erase(url);
  if (demo()) {
    auto shown = *demo();
    if (shown.erase(url) > 0) service_.setDemo(std::move(shown));
    return;
  }
  if (!states().contains(url)) return;
  auto state = states();
  state.erase(url);
  service_.publish(std::move(state));
}

void EndpointWatch::setDemo(std::optional<State> demo) {
  // Its end probes every wanted address, however recently it was asked before.
  if (!demo && this->demo()) everything_ = true;
  service_.setDemo(std::move(demo));
}

}  // namespace quorvale
