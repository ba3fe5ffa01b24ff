#pragma once
// The process-wide source of the user's open pull requests for widgets: reads through `gh` off the main
// thread while some consumer wants it, and publishes on the main thread. One read at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/devtools/DevPoller.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/github/GitHubPulls.h"

namespace quorvale {

class GitHubPullsMonitor {
 public:
  enum class Field { state, reviews, mine, reviewTotal, mineTotal, login, partial, checked, refreshing };

  struct Services {
    // Blocking; run through `background`, or with none on the monitor's own worker.
    std::function<GitHubPullsReading()> read;
    std::function<void(std::function<void()>)> background;
    std::function<void(const std::string&)> openURL;
  };
  static Services systemServices();

  static constexpr Duration interval = 300;
  static constexpr Duration offlineInterval = 60;
  // A page the user opened is likely to change what we show: read again after this long.
  static constexpr Duration refreshDelay = 60;

  GitHubPullsMonitor(MainLoop& loop, DevActivity& activity, Services services);
  ~GitHubPullsMonitor();
  GitHubPullsMonitor(const GitHubPullsMonitor&) = delete;
  GitHubPullsMonitor& operator=(const GitHubPullsMonitor&) = delete;

  // On the Qt main loop with the kit's shared pause facts; made on first use.
  static GitHubPullsMonitor& shared();

  void demand(const std::string& key, bool on);
  void refreshNow();
  void open(const std::string& url);
  // Opens the text when it is a web address; reads again a minute later either way.
  void openAddress(const std::string& text);
  // A reading from the caller in place of live data; none leaves demo mode.
  void showDemo(const std::optional<GitHubPullsReading>& reading, std::optional<TimePoint> checked = std::nullopt);

  const GitHubAccountState& state() const { return state_; }
  const std::vector<GitHubPullRequest>& reviews() const { return reviews_; }
  const std::vector<GitHubPullRequest>& mine() const { return mine_; }
  std::int64_t reviewTotal() const { return reviewTotal_; }
  std::int64_t mineTotal() const { return mineTotal_; }
  const std::optional<std::string>& login() const { return login_; }
  bool partial() const { return partial_; }
  std::optional<TimePoint> checked() const { return checked_; }
  bool refreshing() const { return refreshing_; }
  bool isDemo() const { return isDemo_; }
  // Told after each published field is set, with that field.
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  // For diagnostics and tests.
  const DevPoller* poller() const { return poller_.get(); }

 private:
  void runRead(std::function<void()> work);
  void look();
  void finish(const GitHubPullsReading& reading);
  void apply(const GitHubPullsReading& reading);
  void refreshSoon();
  template <class T>
  void publish(T& slot, T value, Field field);
  template <class T>
  void publishIfChanged(T& slot, const T& value, Field field);

  MainLoop& loop_;
  DevActivity& activity_;
  Services services_;

  GitHubAccountState state_;
  std::vector<GitHubPullRequest> reviews_;
  std::vector<GitHubPullRequest> mine_;
  std::int64_t reviewTotal_ = 0;
  std::int64_t mineTotal_ = 0;
  std::optional<std::string> login_;
  bool partial_ = false;
  std::optional<TimePoint> checked_;
  bool refreshing_ = false;
  bool isDemo_ = false;

  std::unique_ptr<DevPoller> poller_;
  std::shared_ptr<TimerToken> soon_;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  // Last, so a read in hand ends before anything it uses goes; made on the first read.
  std::unique_ptr<Worker> worker_;
};

}  // namespace quorvale
