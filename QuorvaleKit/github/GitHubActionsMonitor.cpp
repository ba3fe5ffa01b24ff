#include "QuorvaleKit/github/GitHubActionsMonitor.h"

#include <algorithm>

#include "QuorvaleKit/github/GitHubMonitoring.h"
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
      feed_(loop, activity, "kit.gh-actions",
            {.plan = [this] { return plan(); },
             .landed = [this](const Read& read) { finish(read); },
             .next = [](const Read& last) { return nextInterval(last.reading); },
             .busyField = Field::refreshing}) {}

GitHubActionsMonitor& GitHubActionsMonitor::shared() {
  return KitContext::required().service<GitHubActionsMonitor>([](KitContext& kit) {
    return std::make_unique<GitHubActionsMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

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
  feed_.refreshIfWanted();
}

std::function<GitHubActionsMonitor::Read()> GitHubActionsMonitor::plan() {
  if (feed_.isDemo()) return {};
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
  const GitHubActionsReading& reading = read.reading;
  if (read.fresh && reading.state.is(GitHubAccountState::Kind::ready)) {
    found_ = Listing{reading.repositories, loop_.now()};
    feed_.publishIfChanged(recent_, reading.repositories, Field::recent);
  }
  apply(reading);
  // The picked list changed while this read was under way: read again with the new one.
  if (read.picked != picked_) feed_.refreshIfWanted();
}

void GitHubActionsMonitor::apply(const GitHubActionsReading& reading) {
  feed_.apply(
      reading.state,
      [&] {
        feed_.publish(runs_, {}, Field::runs);
        feed_.publish(repositories_, {}, Field::repositories);
        feed_.publish(recent_, {}, Field::recent);
        found_.reset();
        feed_.publish(partial_, false, Field::partial);
      },
      [&] {
        feed_.publishIfChanged(runs_, reading.runs, Field::runs);
        feed_.publishIfChanged(repositories_, reading.repositories, Field::repositories);
        feed_.publishIfChanged(partial_, reading.partial, Field::partial);
      });
}

void GitHubActionsMonitor::open(const GitHubWorkflowRun& run) {
  services_.openURL(run.url);
  feed_.refreshAfter(refreshDelay);
}

void GitHubActionsMonitor::showDemo(const std::optional<GitHubActionsReading>& reading,
                                    const std::vector<std::string>& recent) {
  feed_.setDemo(reading.has_value());
  found_.reset();
  if (reading) {
    apply(*reading);
    feed_.publish(recent_, recent, Field::recent);
    return;
  }
  apply(GitHubActionsReading{GitHubAccountState::signedOut(), {}, {}, false});
  feed_.leaveDemo();
}

}  // namespace quorvale
