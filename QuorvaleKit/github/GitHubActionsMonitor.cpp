#include "QuorvaleKit/github/GitHubActionsMonitor.h"

#include <algorithm>

#include "QuorvaleKit/github/GitHubMonitoring.h"

namespace quorvale {

GitHubActionsMonitor::Services GitHubActionsMonitor::systemServices() {
  return Services{[](const std::vector<std::string>& picked, const std::optional<std::vector<std::string>>& found) {
                    return GitHubActionsReader::read(picked, found);
                  },
                  nullptr, openInBrowser};
}

GitHubActionsMonitor::GitHubActionsMonitor(MainLoop& loop, DevActivity& activity, Services services)
    : loop_(loop), activity_(activity), services_(std::move(services)) {
  poller_ = std::make_unique<DevPoller>(
      loop_, activity_, [this] { look(); }, interval);
}

GitHubActionsMonitor::~GitHubActionsMonitor() {
  if (soon_) soon_->cancel();
}

GitHubActionsMonitor& GitHubActionsMonitor::shared() {
  static QtMainLoop loop;
  static GitHubActionsMonitor monitor(loop, sharedDevActivity(), systemServices());
  return monitor;
}

template <class T>
void GitHubActionsMonitor::publish(T& slot, T value, Field field) {
  slot = std::move(value);
  observers_.notify(field);
}

template <class T>
void GitHubActionsMonitor::publishIfChanged(T& slot, const T& value, Field field) {
  if (slot == value) return;
  publish(slot, value, field);
}

void GitHubActionsMonitor::demand(const std::string& key, bool on) { poller_->demand(key, on); }

void GitHubActionsMonitor::refreshNow() { poller_->lookNow(); }

bool GitHubActionsMonitor::hasActiveRuns() const {
  return std::any_of(runs_.begin(), runs_.end(), [](const auto& run) { return isActive(run.status); });
}

Duration GitHubActionsMonitor::nextInterval(const GitHubActionsReading& reading) {
  if (reading.state.is(GitHubAccountState::Kind::offline)) return offlineInterval;
  const bool active =
      std::any_of(reading.runs.begin(), reading.runs.end(), [](const auto& run) { return isActive(run.status); });
  return active ? activeInterval : interval;
}

void GitHubActionsMonitor::setPicked(std::vector<std::string> picked) {
  if (picked == picked_) return;
  picked_ = std::move(picked);
  DevPoller& poller = *poller_;
  if (poller.hasDemand()) poller.lookNow();
}

void GitHubActionsMonitor::look() {
  if (refreshing_ || isDemo_) return;
  publish(refreshing_, true, Field::refreshing);
  std::vector<std::string> picked = picked_;
  std::optional<std::vector<std::string>> reusable;
  // A listing dated in the future (the clock was set back) still counts as fresh.
  if (found_ && loop_.now() - found_->date < foundLifetime) reusable = found_->repositories;
  const bool fresh = picked.empty() && !reusable;
  auto deliver = guard_.posted(
      loop_, [this, picked, fresh](const GitHubActionsReading& reading) { finish(reading, picked, fresh); });
  runRead([read = services_.read, deliver, lives = guard_.liveness(), picked = std::move(picked), reusable] {
    // A monitor gone before the read starts needs no read.
    if (!lives()) return;
    deliver(read(picked, picked.empty() ? reusable : std::nullopt));
  });
}

void GitHubActionsMonitor::finish(const GitHubActionsReading& reading, const std::vector<std::string>& picked,
                                  bool fresh) {
  publish(refreshing_, false, Field::refreshing);
  if (isDemo_) return;
  if (fresh && reading.state.is(GitHubAccountState::Kind::ready)) {
    found_ = Listing{reading.repositories, loop_.now()};
    publishIfChanged(recent_, reading.repositories, Field::recent);
  }
  apply(reading);
  DevPoller& poller = *poller_;
  poller.setInterval(nextInterval(reading));
  // The picked list changed while this read was under way: read again with the new one.
  if (picked != picked_ && poller.hasDemand()) poller.lookNow();
}

void GitHubActionsMonitor::apply(const GitHubActionsReading& reading) {
  const auto change = gitHubStateChange(state_, reading.state);
  if (change.publishState) publish(state_, reading.state, Field::state);
  using E = GitHubStateChange::Effect;
  if (change.effect == E::clear) {
    publish(runs_, {}, Field::runs);
    publish(repositories_, {}, Field::repositories);
    publish(recent_, {}, Field::recent);
    found_.reset();
    publish(partial_, false, Field::partial);
    publish(checked_, std::optional<TimePoint>{}, Field::checked);
  } else if (change.effect == E::update) {
    publishIfChanged(runs_, reading.runs, Field::runs);
    publishIfChanged(repositories_, reading.repositories, Field::repositories);
    publishIfChanged(partial_, reading.partial, Field::partial);
    publish(checked_, std::optional<TimePoint>(loop_.now()), Field::checked);
  }
}

void GitHubActionsMonitor::open(const GitHubWorkflowRun& run) {
  services_.openURL(run.url);
  if (soon_) soon_->cancel();
  soon_ = loop_.schedule(loop_.now() + refreshDelay, 0, guard_.guarded([this] {
    if (poller_->hasDemand()) poller_->lookNow();
  }));
}

void GitHubActionsMonitor::showDemo(const std::optional<GitHubActionsReading>& reading,
                                    const std::vector<std::string>& recent) {
  isDemo_ = reading.has_value();
  found_.reset();
  if (reading) {
    apply(*reading);
    publish(recent_, recent, Field::recent);
    return;
  }
  apply(GitHubActionsReading{GitHubAccountState::signedOut(), {}, {}, false});
  publishIfChanged(state_, GitHubAccountState::unknown(), Field::state);
  DevPoller& poller = *poller_;
  if (poller.hasDemand()) poller.lookNow();
}

void GitHubActionsMonitor::runRead(std::function<void()> work) {
  if (services_.background) {
    services_.background(std::move(work));
    return;
  }
  if (!worker_) worker_ = std::make_unique<Worker>("kit.github.actions");
  worker_->post(std::move(work));
}

}  // namespace quorvale
