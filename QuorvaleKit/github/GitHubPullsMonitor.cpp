#include "QuorvaleKit/github/GitHubPullsMonitor.h"

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

GitHubPullsMonitor::Services GitHubPullsMonitor::systemServices() {
  return Services{[] { return GitHubPullsReader::read(); }, openInBrowser};
}

GitHubPullsMonitor::GitHubPullsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : services_(std::move(services)),
      feed_(loop, activity, "kit.gh-pulls",
            {.plan = [this]() -> std::function<GitHubPullsReading()> {
               if (feed_.isDemo()) return {};
               return services_.read;
             },
             .landed = [this](const GitHubPullsReading& reading) { apply(reading); },
             .next =
                 [](const GitHubPullsReading& reading) {
                   return reading.state.is(GitHubAccountState::Kind::offline) ? offlineInterval : interval;
                 },
             .busyField = Field::refreshing}) {}

GitHubPullsMonitor& GitHubPullsMonitor::shared() {
  return KitContext::required().service<GitHubPullsMonitor>([](KitContext& kit) {
    return std::make_unique<GitHubPullsMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

void GitHubPullsMonitor::apply(const GitHubPullsReading& reading) {
  feed_.apply(
      reading.state,
      [&] {
        feed_.publish(reviews_, {}, Field::reviews);
        feed_.publish(mine_, {}, Field::mine);
        feed_.publish(reviewTotal_, std::int64_t{0}, Field::reviewTotal);
        feed_.publish(mineTotal_, std::int64_t{0}, Field::mineTotal);
        feed_.publish(login_, std::optional<std::string>{}, Field::login);
      },
      [&] {
        feed_.publishIfChanged(reviews_, reading.reviews, Field::reviews);
        feed_.publishIfChanged(mine_, reading.mine, Field::mine);
        feed_.publishIfChanged(reviewTotal_, reading.reviewTotal, Field::reviewTotal);
        feed_.publishIfChanged(mineTotal_, reading.mineTotal, Field::mineTotal);
        feed_.publishIfChanged(login_, reading.login, Field::login);
        feed_.publishIfChanged(partial_, reading.partial, Field::partial);
      });
}

void GitHubPullsMonitor::open(const std::string& url) {
  services_.openURL(url);
  feed_.refreshAfter(refreshDelay);
}

void GitHubPullsMonitor::openAddress(const std::string& text) {
  if (isBrowsableAddress(text)) services_.openURL(text);
  feed_.refreshAfter(refreshDelay);
}

void GitHubPullsMonitor::showDemo(const std::optional<GitHubPullsReading>& reading, std::optional<TimePoint> checked) {
  feed_.setDemo(reading.has_value());
  if (reading) {
    apply(*reading);
    if (reading->state.is(GitHubAccountState::Kind::ready)) feed_.publishChecked(checked.value_or(feed_.loop().now()));
    return;
  }
  apply(GitHubPullsReading::empty(GitHubAccountState::signedOut()));
  feed_.leaveDemo();
}

}  // namespace quorvale
