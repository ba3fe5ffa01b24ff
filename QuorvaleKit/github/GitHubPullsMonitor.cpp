#include "QuorvaleKit/github/GitHubPullsMonitor.h"

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

GitHubPullsMonitor::Services GitHubPullsMonitor::systemServices() {
  return Services{[] { return GitHubPullsReader::read(); }, openInBrowser};
}

GitHubPullsMonitor::GitHubPullsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "kit.gh-pulls",
               {.plan =
                    [this](const Wanted&) {
                      State busy = state();
                      busy.refreshing = true;
                      service_.publish(std::move(busy));
                      return services_.read;
                    },
                .next =
                    [](const State& state, const Wanted&) {
                      return state.account.is(GitHubAccountState::Kind::offline) ? offlineInterval : interval;
                    },
                .fold = [this](const State& state,
                               GitHubPullsReading reading) { return applied(state, reading, loop_.now()); },
                .running = lowersRefreshingOnStop(service_)}) {}

GitHubPullsMonitor& GitHubPullsMonitor::shared() {
  return KitContext::required().service<GitHubPullsMonitor>([](KitContext& kit) {
    return std::make_unique<GitHubPullsMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

GitHubPullsMonitor::State GitHubPullsMonitor::applied(State state, const GitHubPullsReading& reading, TimePoint now) {
  state.refreshing = false;
  return withGitHubAccount(
      std::move(state), reading.state, now,
      // Signed out keeps the partial flag.
      [](State& s) {
        s.reviews.clear();
        s.mine.clear();
        s.reviewTotal = 0;
        s.mineTotal = 0;
        s.login.reset();
      },
      [&](State& s) {
        s.reviews = reading.reviews;
        s.mine = reading.mine;
        s.reviewTotal = reading.reviewTotal;
        s.mineTotal = reading.mineTotal;
        s.login = reading.login;
        s.partial = reading.partial;
      });
}

GitHubPullsMonitor::State GitHubPullsMonitor::demoState(const GitHubPullsReading& reading,
                                                        std::optional<TimePoint> checked) const {
  return applied(state(), reading, checked.value_or(loop_.now()));
}

void GitHubPullsMonitor::open(const std::string& url) {
  services_.openURL(url);
  later_.after(refreshDelay);
}

void GitHubPullsMonitor::openAddress(const std::string& text) {
  if (isBrowsableAddress(text)) services_.openURL(text);
  later_.after(refreshDelay);
}

}  // namespace quorvale
