#pragma once
// The process-wide source of the user's recent workflow runs for widgets: reads through `gh` off the main
// thread while some consumer wants it, faster while a run is going, and publishes on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/github/GitHubActions.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

// What the actions monitor shows: the account, the runs and the repositories they came from, the recently
// pushed repositories of the last listing, the time of the last good reading, and whether a read is under way.
struct GitHubActionsShown {
  GitHubAccountState account;
  std::vector<GitHubWorkflowRun> runs;
  std::vector<std::string> repositories;
  std::vector<std::string> recent;
  bool partial = false;
  std::optional<TimePoint> checked;
  bool refreshing = false;
  friend bool operator==(const GitHubActionsShown&, const GitHubActionsShown&) = default;
};

// demand(), state(), hasPublished(), observe() and demo() come from PublishedState.
class GitHubActionsMonitor : public PublishedState<GitHubActionsMonitor> {
 public:
  using State = GitHubActionsShown;

  struct Services {
    // Blocking; runs on the monitor's worker.
    std::function<GitHubActionsReading(const std::vector<std::string>& picked,
                                       const std::optional<std::vector<std::string>>& found)>
        read;
    std::function<void(const std::string&)> openURL;
  };
  static Services systemServices();

  static constexpr Duration interval = 180;
  static constexpr Duration activeInterval = 30;
  static constexpr Duration offlineInterval = 60;
  static constexpr Duration foundLifetime = 600;
  static constexpr Duration refreshDelay = 20;

  GitHubActionsMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  GitHubActionsMonitor(const GitHubActionsMonitor&) = delete;
  GitHubActionsMonitor& operator=(const GitHubActionsMonitor&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static GitHubActionsMonitor& shared();

  void refreshNow() { service_.readNow(); }
  void open(const GitHubWorkflowRun& run);
  // A demo stands in at once and no read is planned; either way the last listing is forgotten.
  void setDemo(std::optional<State> demo);
  // The state a reading and a recent list would make of the one shown, for a demo.
  State demoState(const GitHubActionsReading& reading, std::vector<std::string> recent) const;

  const std::vector<std::string>& picked() const { return picked_; }
  // A different list reads again at once while demand exists.
  void setPicked(std::vector<std::string> picked);

  const GitHubAccountState& account() const { return state().account; }
  const std::vector<GitHubWorkflowRun>& runs() const { return state().runs; }
  const std::vector<std::string>& repositories() const { return state().repositories; }
  const std::vector<std::string>& recent() const { return state().recent; }
  bool partial() const { return state().partial; }
  std::optional<TimePoint> checked() const { return state().checked; }
  bool refreshing() const { return state().refreshing; }
  bool isDemo() const { return demo().has_value(); }
  bool hasActiveRuns() const;

  const DemandServiceCore& service() const { return service_; }

  static Duration nextInterval(const GitHubActionsReading& reading);

 private:
  struct Listing {
    std::vector<std::string> repositories;
    TimePoint date;
  };
  // One read with what it was asked.
  struct Read {
    std::vector<std::string> picked;
    bool fresh = false;
    GitHubActionsReading reading;
  };

  DemandService<State, Wanted, Read>::ReadStep plan();
  State fold(State state, const Read& read);
  static State applied(State state, const GitHubActionsReading& reading, TimePoint now);
  void readIfWanted();

  MainLoop& loop_;
  Services services_;
  std::vector<std::string> picked_;
  std::optional<Listing> found_;
  // What the last read was asked, and the pace its reading set.
  std::vector<std::string> landedPicked_;
  Duration pace_ = interval;
  GitHubLaterRead later_{loop_, service_};
  friend PublishedState<GitHubActionsMonitor>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Wanted, Read> service_;
};

}  // namespace quorvale
