#pragma once
// The process-wide source of the user's contribution calendar for widgets: reads through `gh` off the main
// thread every half hour while some consumer wants it, and publishes on the main thread.

#include <functional>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/github/GitHubContributions.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

// What the contributions monitor shows: the account, the calendar and the time of the last good reading.
struct GitHubContributionsShown {
  GitHubAccountState account;
  std::optional<GitHubContributions> contributions;
  std::optional<TimePoint> checked;
  friend bool operator==(const GitHubContributionsShown&, const GitHubContributionsShown&) = default;
};

// demand(), state(), hasPublished(), observe() and demo() come from PublishedState.
class GitHubContributionsMonitor : public PublishedState<GitHubContributionsMonitor> {
 public:
  using State = GitHubContributionsShown;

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

  void refreshNow() { service_.readNow(); }
  // The user's profile, or GitHub's front page when there is none; nothing in demo mode.
  void openProfile();
  // A demo stands in at once and no read is planned; its end shows the cleared state and reads again.
  // Either way the look callback runs.
  void setDemo(std::optional<State> demo);
  // The state a reading would make of the one shown, for a demo; a good reading's check is dated
  // `checked`, or now.
  State demoState(const GitHubContributionsReading& reading, std::optional<TimePoint> checked = std::nullopt) const;

  // Run on the main thread after every finished look, after looks in demo mode and after setDemo.
  std::function<void()> onLook;

  const GitHubAccountState& account() const { return state().account; }
  const std::optional<GitHubContributions>& contributions() const { return state().contributions; }
  std::optional<TimePoint> checked() const { return state().checked; }
  bool isDemo() const { return demo().has_value(); }
  bool looking() const { return service_.isReading(); }

  const DemandServiceCore& service() const { return service_; }

 private:
  static State applied(State state, const GitHubContributionsReading& reading, TimePoint now);
  void told();

  MainLoop& loop_;
  Services services_;
  friend PublishedState<GitHubContributionsMonitor>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Wanted, GitHubContributionsReading> service_;
};

}  // namespace quorvale
