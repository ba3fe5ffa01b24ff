#pragma once
// The process-wide source of the user's open pull requests for widgets: reads through `gh` off the main
// thread while some consumer wants it, and publishes on the main thread. One read at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"
#include "QuorvaleKit/github/GitHubPulls.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

// What the pulls monitor shows: the account, the lists and their totals, the time of the last good
// reading, and whether a read is under way.
struct GitHubPulls {
  GitHubAccountState account;
  std::vector<GitHubPullRequest> reviews;
  std::vector<GitHubPullRequest> mine;
  std::int64_t reviewTotal = 0;
  std::int64_t mineTotal = 0;
  std::optional<std::string> login;
  bool partial = false;
  std::optional<TimePoint> checked;
  bool refreshing = false;
  friend bool operator==(const GitHubPulls&, const GitHubPulls&) = default;
};

// demand(), state(), hasPublished(), observe(), setDemo() and demo() come from PublishedState.
class GitHubPullsMonitor : public PublishedState<GitHubPullsMonitor> {
 public:
  using State = GitHubPulls;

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

  void refreshNow() { service_.readNow(); }
  void open(const std::string& url);
  // Opens the text when it is a web address; reads again a minute later either way.
  void openAddress(const std::string& text);
  // The state a reading would make of the one shown, for a demo; a good reading's check is dated
  // `checked`, or now.
  State demoState(const GitHubPullsReading& reading, std::optional<TimePoint> checked = std::nullopt) const;

  const GitHubAccountState& account() const { return state().account; }
  const std::vector<GitHubPullRequest>& reviews() const { return state().reviews; }
  const std::vector<GitHubPullRequest>& mine() const { return state().mine; }
  std::int64_t reviewTotal() const { return state().reviewTotal; }
  std::int64_t mineTotal() const { return state().mineTotal; }
  const std::optional<std::string>& login() const { return state().login; }
  bool partial() const { return state().partial; }
  std::optional<TimePoint> checked() const { return state().checked; }
  bool refreshing() const { return state().refreshing; }
  bool isDemo() const { return demo().has_value(); }

  // For diagnostics and tests.
  const DemandServiceCore& service() const { return service_; }

 private:
  static State applied(State state, const GitHubPullsReading& reading, TimePoint now);

  MainLoop& loop_;
  Services services_;
  GitHubLaterRead later_{loop_, service_};
  friend PublishedState<GitHubPullsMonitor>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Wanted, GitHubPullsReading> service_;
};

}  // namespace quorvale
