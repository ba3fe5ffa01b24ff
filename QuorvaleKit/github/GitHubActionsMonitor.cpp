#include "QuorvaleKit/github/GitHubActionsMonitor.h"

#include <algorithm>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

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
      service_(loop, activity, "kit.gh-actions",
               {.plan = [this](const Wanted&) { return plan(); },
                .next = [this](const State&, const Wanted&) { return pace_; },
                .fold = [this](const State& state, Read read) { return fold(state, read); },
                // The picked list changed while this read was under way: read again with the new one.
                .landed =
                    [this](const State&) {
                      if (landedPicked_ != picked_) readIfWanted();
                    },
                .running = lowersRefreshingOnStop(service_)}) {}

GitHubActionsMonitor& GitHubActionsMonitor::shared() {
  return KitContext::required().service<GitHubActionsMonitor>([](KitContext& kit) {
    return std::make_unique<GitHubActionsMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

bool GitHubActionsMonitor::hasActiveRuns() const {
  return std::any_of(runs().begin(), runs().end(), [](const auto& run) { return isActive(run.status); });
}

Duration GitHubActionsMonitor::nextInterval(const GitHubActionsReading& reading) {
  if (reading.state.is(GitHubAccountState::Kind::offline)) return offlineInterval;
  const bool active =
      std::any_of(reading.runs.begin(), reading.runs.end(), [](const auto& run) { return isActive(run.status); });
  return active ? activeInterval : interval;
}

void GitHubActionsMonitor::readIfWanted() {
  if (service_.hasDemand()) service_.readNow();
}

void GitHubActionsMonitor::setPicked(std::vector<std::string> picked) {
  if (picked == picked_) return;
  picked_ = std::move(picked);
  readIfWanted();
}

DemandService<GitHubActionsMonitor::State, Wanted, GitHubActionsMonitor::Read>::ReadStep GitHubActionsMonitor::plan() {
  State busy = state();
  busy.refreshing = true;
  service_.publish(std::move(busy));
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

GitHubActionsMonitor::State GitHubActionsMonitor::fold(State state, const Read& read) {
  const GitHubActionsReading& reading = read.reading;
  landedPicked_ = read.picked;
  pace_ = nextInterval(reading);
  if (read.fresh && reading.state.is(GitHubAccountState::Kind::ready)) {
    found_ = Listing{reading.repositories, loop_.now()};
    state.recent = reading.repositories;
  }
  // Signed out forgets the listing, so the next read lists again.
  if (gitHubStateChange(state.account, reading.state).effect == GitHubStateChange::Effect::clear) found_.reset();
  return applied(std::move(state), reading, loop_.now());
}

GitHubActionsMonitor::State GitHubActionsMonitor::applied(State state, const GitHubActionsReading& reading,
                                                          TimePoint now) {
  state.refreshing = false;
  return withGitHubAccount(
      std::move(state), reading.state, now,
      [](State& s) {
        s.runs.clear();
        s.repositories.clear();
        s.recent.clear();
        s.partial = false;
      },
      [&](State& s) {
        s.runs = reading.runs;
        s.repositories = reading.repositories;
        s.partial = reading.partial;
      });
}

GitHubActionsMonitor::State GitHubActionsMonitor::demoState(const GitHubActionsReading& reading,
                                                            std::vector<std::string> recent) const {
  State demo = applied(state(), reading, loop_.now());
  demo.recent = std::move(recent);
  return demo;
}

void GitHubActionsMonitor::setDemo(std::optional<State> demo) {
  found_.reset();
  service_.setDemo(std::move(demo));
}

void GitHubActionsMonitor::open(const GitHubWorkflowRun& run) {
  services_.openURL(run.url);
  later_.after(refreshDelay);
}

}  // namespace quorvale
