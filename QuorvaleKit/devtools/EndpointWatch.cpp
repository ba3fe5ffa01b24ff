#include "QuorvaleKit/devtools/EndpointWatch.h"

namespace quorvale {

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

EndpointWatch::EndpointWatch(MainLoop& loop, DevActivity& activity, Services services)
    : loop_(loop), activity_(activity), services_(std::move(services)) {
  poller_ = std::make_unique<DevPoller>(
      loop_, activity_, [this] { look(); }, interval);
}

EndpointWatch::~EndpointWatch() {
  if (network_) network_->cancel();
}

EndpointWatch& EndpointWatch::shared() {
  static QtMainLoop loop;
  static EndpointWatch watch(loop, sharedDevActivity(), systemServices());
  return watch;
}

std::vector<std::string> EndpointWatch::allWanted() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& [key, urls] : wanted_)
    for (const auto& url : urls)
      if (seen.insert(url).second) out.push_back(url);
  return out;
}

void EndpointWatch::demand(const std::string& key, const std::optional<std::vector<std::string>>& urls) {
  const auto before = allWanted();
  const std::set<std::string> known(before.begin(), before.end());
  if (urls && !urls->empty()) {
    wanted_[key] = *urls;
  } else {
    wanted_.erase(key);
  }
  poller_->demand(key, wanted_.contains(key));
  std::vector<std::string> added;
  for (const auto& url : allWanted())
    if (!known.contains(url)) added.push_back(url);
  check(added);
  watchNetwork(poller_->hasDemand());
}

void EndpointWatch::look() {
  const TimePoint now = loop_.now();
  std::vector<std::string> due;
  for (const auto& url : allWanted()) {
    const auto it = asked_.find(url);
    if (it == asked_.end() || now - it->second >= dueAfter) due.push_back(url);
  }
  check(due);
}

void EndpointWatch::check(const std::vector<std::string>& urls) {
  if (isDemo_) return;
  for (const auto& url : urls) {
    if (checking_.contains(url)) continue;  // its probe is in flight
    checking_.insert(url);
    asked_[url] = loop_.now();
    const bool useGET = wantsGET_.contains(url);
    const auto state = states_.find(url);
    // An address that was already down is not retried; one that just went down gets a second chance.
    const bool retry = state == states_.end() || !state->second.verdict || state->second.verdict->isUp();
    auto deliver = guard_.posted(
        loop_, [this, url](const EndpointProber::Check& result) { record(result.result, url, result.wantsGET); });
    runProbe([probe = services_.probe, deliver, url, useGET, retry] { deliver(probe(url, useGET, retry)); });
  }
}

void EndpointWatch::runProbe(std::function<void()> work) {
  if (services_.background) {
    services_.background(std::move(work));
    return;
  }
  // A few probes at a time, so one slow address does not hold up the rest.
  if (probers_.size() < kProbers)
    probers_.push_back(std::make_unique<Worker>("kit.endpoint." + std::to_string(probers_.size())));
  probers_[nextProber_++ % probers_.size()]->post(std::move(work));
}

void EndpointWatch::record(const EndpointCheckResult& result, const std::string& key, bool usedGET) {
  checking_.erase(key);
  if (isDemo_) return;
  if (usedGET) wantsGET_.insert(key);
  const auto it = states_.find(key);
  EndpointHealth health = it == states_.end() ? EndpointHealth{} : it->second;
  health.record(result, streakGap);
  if (it != states_.end() && it->second == health) return;
  states_[key] = std::move(health);
  observers_.notify();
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
  std::vector<std::string> offline;
  for (const auto& url : allWanted()) {
    const auto it = states_.find(url);
    if (it != states_.end() && it->second.offline) offline.push_back(url);
  }
  check(offline);
}

void EndpointWatch::refresh() { check(allWanted()); }

void EndpointWatch::forget(const std::string& url) {
  const bool had = states_.erase(url) > 0;
  asked_.erase(url);
  wantsGET_.erase(url);
  if (had) observers_.notify();
}

void EndpointWatch::showDemo(const std::optional<std::map<std::string, EndpointHealth>>& states) {
  isDemo_ = states.has_value();
  states_ = states.value_or(std::map<std::string, EndpointHealth>{});
  observers_.notify();
  if (!states) check(allWanted());
}

}  // namespace quorvale
