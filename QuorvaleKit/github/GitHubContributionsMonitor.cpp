#include "QuorvaleKit/github/GitHubContributionsMonitor.h"

#include "QuorvaleKit/github/GitHubMonitoring.h"

namespace quorvale {

GitHubContributionsMonitor::Services GitHubContributionsMonitor::systemServices() {
  return Services{[] { return GitHubContributionsReader::read(); }, nullptr, openInBrowser};
}

GitHubContributionsMonitor::GitHubContributionsMonitor(MainLoop& loop, DevActivity& activity, Services services)
    : loop_(loop), activity_(activity), services_(std::move(services)) {
  poller_ = std::make_unique<DevPoller>(
      loop_, activity_, [this] { look(); }, interval);
}

GitHubContributionsMonitor::~GitHubContributionsMonitor() = default;

GitHubContributionsMonitor& GitHubContributionsMonitor::shared() {
  static QtMainLoop loop;
  static GitHubContributionsMonitor monitor(loop, sharedDevActivity(), systemServices());
  return monitor;
}

template <class T>
void GitHubContributionsMonitor::publish(T& slot, T value, Field field) {
  slot = std::move(value);
  observers_.notify(field);
}

void GitHubContributionsMonitor::told() {
  // A copy, so a consumer may replace the callback from inside it.
  if (auto callback = onLook) callback();
}

void GitHubContributionsMonitor::demand(const std::string& key, bool on) { poller_->demand(key, on); }

void GitHubContributionsMonitor::refreshNow() { poller_->lookNow(); }

void GitHubContributionsMonitor::look() {
  if (looking_) return;
  if (isDemo_) {
    told();
    return;
  }
  looking_ = true;
  auto deliver = guard_.posted(loop_, [this](const GitHubContributionsReading& reading) { finish(reading); });
  runRead([read = services_.read, deliver, lives = guard_.liveness()] {
    // A monitor gone before the read starts needs no read.
    if (lives()) deliver(read());
  });
}

void GitHubContributionsMonitor::finish(const GitHubContributionsReading& reading) {
  looking_ = false;
  if (isDemo_) return;
  apply(reading);
  poller_->setInterval(reading.state.is(GitHubAccountState::Kind::offline) ? offlineInterval : interval);
  told();
}

void GitHubContributionsMonitor::apply(const GitHubContributionsReading& reading) {
  const auto change = gitHubStateChange(state_, reading.state);
  if (change.publishState) publish(state_, reading.state, Field::state);
  using E = GitHubStateChange::Effect;
  if (change.effect == E::clear) {
    publish(contributions_, std::optional<GitHubContributions>{}, Field::contributions);
    publish(checked_, std::optional<TimePoint>{}, Field::checked);
  } else if (change.effect == E::update) {
    if (contributions_ != reading.contributions) publish(contributions_, reading.contributions, Field::contributions);
    publish(checked_, std::optional<TimePoint>(loop_.now()), Field::checked);
  }
}

void GitHubContributionsMonitor::openProfile() {
  if (isDemo_) return;
  const std::string address =
      contributions_ && contributions_->profile ? *contributions_->profile : std::string(GitHubCLI::kWebRoot);
  services_.openURL(address);
}

void GitHubContributionsMonitor::showDemo(const std::optional<GitHubContributionsReading>& reading,
                                          std::optional<TimePoint> checked) {
  isDemo_ = reading.has_value();
  if (reading) {
    apply(*reading);
    if (reading->state.is(GitHubAccountState::Kind::ready))
      publish(checked_, std::optional<TimePoint>(checked.value_or(loop_.now())), Field::checked);
  } else {
    apply({GitHubAccountState::signedOut(), std::nullopt});
    if (state_ != GitHubAccountState::unknown()) publish(state_, GitHubAccountState::unknown(), Field::state);
    DevPoller& poller = *poller_;
    if (poller.hasDemand()) poller.lookNow();
  }
  told();
}

void GitHubContributionsMonitor::runRead(std::function<void()> work) {
  if (services_.background) {
    services_.background(std::move(work));
    return;
  }
  if (!worker_) worker_ = std::make_unique<Worker>("kit.github.contributions");
  worker_->post(std::move(work));
}

}  // namespace quorvale
