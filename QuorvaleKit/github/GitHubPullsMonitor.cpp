#include "QuorvaleKit/github/GitHubPullsMonitor.h"

#include "QuorvaleKit/github/GitHubMonitoring.h"

namespace quorvale {

GitHubPullsMonitor::Services GitHubPullsMonitor::systemServices() {
  return Services{[] { return GitHubPullsReader::read(); }, nullptr, openInBrowser};
}

GitHubPullsMonitor::GitHubPullsMonitor(MainLoop& loop, DevActivity& activity, Services services)
    : loop_(loop), activity_(activity), services_(std::move(services)) {
  poller_ = std::make_unique<DevPoller>(
      loop_, activity_, [this] { look(); }, interval);
}

GitHubPullsMonitor::~GitHubPullsMonitor() {
  if (soon_) soon_->cancel();
}

GitHubPullsMonitor& GitHubPullsMonitor::shared() {
  static QtMainLoop loop;
  static GitHubPullsMonitor monitor(loop, sharedDevActivity(), systemServices());
  return monitor;
}

void GitHubPullsMonitor::demand(const std::string& key, bool on) { poller_->demand(key, on); }

void GitHubPullsMonitor::refreshNow() { poller_->lookNow(); }

template <class T>
void GitHubPullsMonitor::publish(T& slot, T value, Field field) {
  slot = std::move(value);
  observers_.notify(field);
}

template <class T>
void GitHubPullsMonitor::publishIfChanged(T& slot, const T& value, Field field) {
  if (slot == value) return;
  publish(slot, value, field);
}

void GitHubPullsMonitor::look() {
  if (refreshing_ || isDemo_) return;
  publish(refreshing_, true, Field::refreshing);
  auto deliver = guard_.posted(loop_, [this](const GitHubPullsReading& reading) { finish(reading); });
  runRead([read = services_.read, deliver, lives = guard_.liveness()] {
    // A monitor gone before the read starts needs no read.
    if (lives()) deliver(read());
  });
}

void GitHubPullsMonitor::finish(const GitHubPullsReading& reading) {
  publish(refreshing_, false, Field::refreshing);
  if (isDemo_) return;
  apply(reading);
  poller_->setInterval(reading.state.is(GitHubAccountState::Kind::offline) ? offlineInterval : interval);
}

void GitHubPullsMonitor::apply(const GitHubPullsReading& reading) {
  const auto change = gitHubStateChange(state_, reading.state);
  if (change.publishState) publish(state_, reading.state, Field::state);
  using E = GitHubStateChange::Effect;
  if (change.effect == E::clear) {
    publish(reviews_, {}, Field::reviews);
    publish(mine_, {}, Field::mine);
    publish(reviewTotal_, std::int64_t{0}, Field::reviewTotal);
    publish(mineTotal_, std::int64_t{0}, Field::mineTotal);
    publish(login_, std::optional<std::string>{}, Field::login);
    publish(checked_, std::optional<TimePoint>{}, Field::checked);
  } else if (change.effect == E::update) {
    publishIfChanged(reviews_, reading.reviews, Field::reviews);
    publishIfChanged(mine_, reading.mine, Field::mine);
    publishIfChanged(reviewTotal_, reading.reviewTotal, Field::reviewTotal);
    publishIfChanged(mineTotal_, reading.mineTotal, Field::mineTotal);
    publishIfChanged(login_, reading.login, Field::login);
    publishIfChanged(partial_, reading.partial, Field::partial);
    publish(checked_, std::optional<TimePoint>(loop_.now()), Field::checked);
  }
}

void GitHubPullsMonitor::open(const std::string& url) {
  services_.openURL(url);
  refreshSoon();
}

void GitHubPullsMonitor::openAddress(const std::string& text) {
  if (isBrowsableAddress(text)) services_.openURL(text);
  refreshSoon();
}

void GitHubPullsMonitor::refreshSoon() {
  if (soon_) soon_->cancel();
  soon_ = loop_.schedule(loop_.now() + refreshDelay, 0, guard_.guarded([this] {
    if (poller_->hasDemand()) poller_->lookNow();
  }));
}

void GitHubPullsMonitor::showDemo(const std::optional<GitHubPullsReading>& reading, std::optional<TimePoint> checked) {
  isDemo_ = reading.has_value();
  if (reading) {
    apply(*reading);
    if (reading->state.is(GitHubAccountState::Kind::ready))
      publish(checked_, std::optional<TimePoint>(checked.value_or(loop_.now())), Field::checked);
    return;
  }
  apply(GitHubPullsReading::empty(GitHubAccountState::signedOut()));
  publishIfChanged(state_, GitHubAccountState::unknown(), Field::state);
  DevPoller& poller = *poller_;
  if (poller.hasDemand()) poller.lookNow();
}

void GitHubPullsMonitor::runRead(std::function<void()> work) {
  if (services_.background) {
    services_.background(std::move(work));
    return;
  }
  if (!worker_) worker_ = std::make_unique<Worker>("kit.github.pulls");
  worker_->post(std::move(work));
}

}  // namespace quorvale
