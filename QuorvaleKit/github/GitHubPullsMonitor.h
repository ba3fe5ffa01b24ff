#pragma once
// The process-wide source of the user's open pull requests for widgets: reads through `gh` off the main
// thread while some consumer wants it, and publishes on the main thread. One read at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"
#include "QuorvaleKit/github/GitHubPulls.h"

namespace quorvale {

class GitHubPullsMonitor {
 public:
  enum class Field { state, reviews, mine, reviewTotal, mineTotal, login, partial, checked, refreshing };

  struct Services {
    // Blocking; runs on the monitor's worker.
    std::function<GitHubPullsReading()> read;
    std::function<void(const std::string&)> openURL;
  };
  static Services systemServices();

  static constexpr Duration interval = 300;
  static constexpr Duration offlineInterval = 60;
  // A page the user opened is likely to change what we show: read again after this long.
  static constexpr Duration refreshDelay = 60;

  GitHubPullsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  GitHubPullsMonitor(const GitHubPullsMonitor&) = delete;
  GitHubPullsMonitor& operator=(const GitHubPullsMonitor&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static GitHubPullsMonitor& shared();

  // Reads while any token lives.
  [[nodiscard]] DemandToken demand() { return feed_.demand(); }
  void refreshNow() { feed_.refreshNow(); }
  void open(const std::string& url);
  // Opens the text when it is a web address; reads again a minute later either way.
  void openAddress(const std::string& text);
  // A reading from the caller in place of live data; none leaves demo mode.
  void showDemo(const std::optional<GitHubPullsReading>& reading, std::optional<TimePoint> checked = std::nullopt);

  const GitHubAccountState& state() const { return feed_.state(); }
  const std::vector<GitHubPullRequest>& reviews() const { return reviews_; }
  const std::vector<GitHubPullRequest>& mine() const { return mine_; }
  std::int64_t reviewTotal() const { return reviewTotal_; }
  std::int64_t mineTotal() const { return mineTotal_; }
  const std::optional<std::string>& login() const { return login_; }
  bool partial() const { return partial_; }
  std::optional<TimePoint> checked() const { return feed_.checked(); }
  bool refreshing() const { return feed_.busy(); }
  bool isDemo() const { return feed_.isDemo(); }
  // Told after each published field is set, with that field.
  Subscription observe(std::function<void(Field)> observer) { return feed_.observe(std::move(observer)); }

  // For diagnostics and tests.
  const DemandServiceCore& service() const { return feed_.service(); }

 private:
  void apply(const GitHubPullsReading& reading);

  Services services_;
  std::vector<GitHubPullRequest> reviews_;
  std::vector<GitHubPullRequest> mine_;
  std::int64_t reviewTotal_ = 0;
  std::int64_t mineTotal_ = 0;
  std::optional<std::string> login_;
  bool partial_ = false;
  // Last, so its worker is joined before the rest goes.
  GitHubFeed<GitHubPullsReading, Field> feed_;
};

}  // namespace quorvale
