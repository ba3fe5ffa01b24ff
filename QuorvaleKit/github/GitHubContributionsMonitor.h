#pragma once
// The process-wide source of the user's contribution calendar for widgets: reads through `gh` off the main
// thread every half hour while some consumer wants it, and publishes on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/github/GitHubContributions.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"

namespace quorvale {

class GitHubContributionsMonitor {
 public:
  enum class Field { state, contributions, checked };

  struct Services {
    // Blocking; runs on the monitor's worker.
    std::function<GitHubContributionsReading()> read;
    std::function<void(const std::string&)> openURL;
  };
  static Services systemServices();

  static constexpr Duration interval = 1800;
  static constexpr Duration offlineInterval = 300;

  GitHubContributionsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  GitHubContributionsMonitor(const GitHubContributionsMonitor&) = delete;
  GitHubContributionsMonitor& operator=(const GitHubContributionsMonitor&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static GitHubContributionsMonitor& shared();

  // Reads while any token lives.
  [[nodiscard]] DemandToken demand() { return feed_.demand(); }
  void refreshNow() { feed_.refreshNow(); }
  // The user's profile, or GitHub's front page when there is none; nothing in demo mode.
  void openProfile();
  // A reading from the caller in place of live data; none leaves demo mode.
  void showDemo(const std::optional<GitHubContributionsReading>& reading,
                std::optional<TimePoint> checked = std::nullopt);

  // Run on the main thread after every finished look, after looks in demo mode and after showDemo.
  std::function<void()> onLook;

  const GitHubAccountState& state() const { return feed_.state(); }
  const std::optional<GitHubContributions>& contributions() const { return contributions_; }
  std::optional<TimePoint> checked() const { return feed_.checked(); }
  bool isDemo() const { return feed_.isDemo(); }
  bool looking() const { return feed_.busy(); }
  Subscription observe(std::function<void(Field)> observer) { return feed_.observe(std::move(observer)); }

  const DemandServiceCore& service() const { return feed_.service(); }

 private:
  void apply(const GitHubContributionsReading& reading);
  void told();

  Services services_;
  std::optional<GitHubContributions> contributions_;
  // Last, so its worker is joined before the rest goes.
  GitHubFeed<GitHubContributionsReading, Field> feed_;
};

}  // namespace quorvale
