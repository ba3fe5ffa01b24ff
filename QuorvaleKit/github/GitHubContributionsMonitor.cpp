#include "QuorvaleKit/github/GitHubContributionsMonitor.h"

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

GitHubContributionsMonitor::Services GitHubContributionsMonitor::systemServices() {
  return Services{[] { return GitHubContributionsReader::read(); }, openInBrowser};
}

GitHubContributionsMonitor::GitHubContributionsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "kit.gh-contrib",
               {.plan = [this](const Wanted&) { return services_.read; },
                .next =
                    [](const State& state, const Wanted&) {
                      return state.account.is(GitHubAccountState::Kind::offline) ? offlineInterval : interval;
                    },
                .fold = [this](const State& state,
                               GitHubContributionsReading reading) { return applied(state, reading, loop_.now()); },
                .landed = [this](const State&) { told(); },
                .dueInDemo = [this] { told(); }}) {}

GitHubContributionsMonitor& GitHubContributionsMonitor::shared() {
  return KitContext::required().service<GitHubContributionsMonitor>([](KitContext& kit) {
    return std::make_unique<GitHubContributionsMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

void GitHubContributionsMonitor::told() {
  // A copy, so a consumer may replace the callback from inside it.
  if (auto callback = onLook) callback();
}

GitHubContributionsMonitor::State GitHubContributionsMonitor::applied(State state,
                                                                      const GitHubContributionsReading& reading,
                                                                      TimePoint now) {
  return withGitHubAccount(
      std::move(state), reading.state, now, [](State& s) { s.contributions.reset(); },
      [&](State& s) { s.contributions = reading.contributions; });
}

GitHubContributionsMonitor::State GitHubContributionsMonitor::demoState(const GitHubContributionsReading& reading,
                                                                        std::optional<TimePoint> checked) const {
  return applied(state(), reading, checked.value_or(loop_.now()));
}

void GitHubContributionsMonitor::setDemo(std::optional<State> demo) {
  service_.setDemo(std::move(demo));
  told();
}

void GitHubContributionsMonitor::openProfile() {
  if (isDemo()) return;
  const auto& shown = contributions();
  services_.openURL(shown && shown->profile ? *shown->profile : std::string(GitHubCLI::kWebRoot));
}

}  // namespace quorvale
