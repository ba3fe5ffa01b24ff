#include "QuorvaleKit/github/GitHubContributionsMonitor.h"

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

GitHubContributionsMonitor::Services GitHubContributionsMonitor::systemServices() {
  return Services{[] { return GitHubContributionsReader::read(); }, openInBrowser};
}

GitHubContributionsMonitor::GitHubContributionsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : services_(std::move(services)),
      feed_(loop, activity, "kit.gh-contrib",
            {.plan = [this]() -> std::function<GitHubContributionsReading()> {
               if (!feed_.isDemo()) return services_.read;
               told();
               return {};
             },
             .landed =
                 [this](const GitHubContributionsReading& reading) {
                   apply(reading);
                   told();
                 },
             .next =
                 [](const GitHubContributionsReading& reading) {
                   return reading.state.is(GitHubAccountState::Kind::offline) ? offlineInterval : interval;
                 }}) {}

GitHubContributionsMonitor& GitHubContributionsMonitor::shared() {
  return KitContext::required().service<GitHubContributionsMonitor>([](KitContext& kit) {
    return std::make_unique<GitHubContributionsMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

void GitHubContributionsMonitor::told() {
  // A copy, so a consumer may replace the callback from inside it.
  if (auto callback = onLook) callback();
}

void GitHubContributionsMonitor::apply(const GitHubContributionsReading& reading) {
  feed_.apply(
      reading.state, [&] { feed_.publish(contributions_, std::optional<GitHubContributions>{}, Field::contributions); },
      [&] { feed_.publishIfChanged(contributions_, reading.contributions, Field::contributions); });
}

void GitHubContributionsMonitor::openProfile() {
  if (feed_.isDemo()) return;
  const std::string address =
      contributions_ && contributions_->profile ? *contributions_->profile : std::string(GitHubCLI::kWebRoot);
  services_.openURL(address);
}

void GitHubContributionsMonitor::showDemo(const std::optional<GitHubContributionsReading>& reading,
                                          std::optional<TimePoint> checked) {
  feed_.setDemo(reading.has_value());
  if (reading) {
    apply(*reading);
    if (reading->state.is(GitHubAccountState::Kind::ready)) feed_.publishChecked(checked.value_or(feed_.loop().now()));
  } else {
    apply({GitHubAccountState::signedOut(), std::nullopt});
    feed_.leaveDemo();
  }
  told();
}

}  // namespace quorvale
