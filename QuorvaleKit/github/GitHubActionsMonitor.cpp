#include "QuorvaleKit/github/GitHubActionsMonitor.h"

#include <algorithm>

#include "QuorvaleKit/github/GitHubMonitoring.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

GitHubActionsMonitor::Services GitHubActionsMonitor::systemServices() {
  return Services{[](const std::vector<std::string>& picked, const std::optional<std::vector<std::string>>& found) {
                    return GitHubActionsReader::read(picked, found);
                  },
                  openInBrowser};
}

GitHubActionsMonitor::GitHubActionsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "quorvale.actions",
               {.plan = [this](const Wanted&) { return plan(); },
                .next = [](const Read& last, const Wanted&) { return nextInterval(last.reading); },
                .landed = [this](const Read& read) { finish(read); }}) {}

GitHubActionsMonitor::~GitHubActionsMonitor() {
  if (soon_) soon_->cancel();
}

GitHubActionsMonitor& GitHubActionsMonitor::shared() {
  // Kept to the end of the process, so no exit waits for a read under way.
  static auto* monitor = new GitHubActionsMonitor(*new QtMainLoop, QuorvaleActivity::shared(), systemServices());
  return *monitor;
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

void GitHubActionsMonitor::refreshNow() { service_.readNow(); }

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
  if (service_.hasDemand()) service_.readNow();
}

DemandService<GitHubActionsMonitor::Read>::ReadStep GitHubActionsMonitor::plan() {
  if (isDemo_) return {};
  publish(refreshing_, true, Field::refreshing);
  std::vector<std::string> picked = picked_;
  std::optional<std::vector<std::string>> reusable;
  // A listing dated in the future (the clock was set back) still counts as fresh.
  if (found_ && loop_.now() - found_->date < foundLifetime) reusable = found_->repositories;
  const bool fresh = picked.empty() && !reusable;
  return [read = services_.read, picked = std::move(picked), reusable, fresh] {
    GitHubActionsReading reading = read(picked, picked.empty() ? reusable : std::nullopt);
    return Read{picked, fresh, std::move(reading)};
  };
}

void GitHubActionsMonitor::finish(const Read& read) {
  publish(refreshing_, false, Field::refreshing);
  if (isDemo_) return;
  const GitHubActionsReading& reading = read.reading;
  if (read.fresh && reading.state.is(GitHubAccountState::Kind::ready)) {
    found_ = Listing{reading.repositories, loop_.now()};
    publishIfChanged(recent_, reading.repositories, Field::recent);
  }
  apply(reading);
  // The picked list changed while this read was under way: read again with the new one.
  if (read.picked != picked_ && service_.hasDemand()) service_.readNow();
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
    if (service_.hasDemand()) service_.readNow();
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
  if (service_.hasDemand()) service_.readNow();
}

}  // namespace quorvale
