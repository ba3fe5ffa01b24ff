#pragma once
// The process-wide source of the user's recent workflow runs for widgets: reads through `gh` off the main
// thread while some consumer wants it, faster while a run is going, and publishes on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/github/GitHubActions.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"

namespace quorvale {

class GitHubActionsMonitor {
 public:
  enum class Field { state, runs, repositories, recent, partial, checked, refreshing };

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

  // Reads while any token lives.
  [[nodiscard]] DemandToken demand() { return feed_.demand(); }
  void refreshNow() { feed_.refreshNow(); }
  void open(const GitHubWorkflowRun& run);
  // A reading and recent list from the caller in place of live data; none leaves demo mode.
  void showDemo(const std::optional<GitHubActionsReading>& reading, const std::vector<std::string>& recent);

  const std::vector<std::string>& picked() const { return picked_; }
  // A different list reads again at once while demand exists.
  void setPicked(std::vector<std::string> picked);

  const GitHubAccountState& state() const { return feed_.state(); }
  const std::vector<GitHubWorkflowRun>& runs() const { return runs_; }
  const std::vector<std::string>& repositories() const { return repositories_; }
  const std::vector<std::string>& recent() const { return recent_; }
  bool partial() const { return partial_; }
  std::optional<TimePoint> checked() const { return feed_.checked(); }
  bool refreshing() const { return feed_.busy(); }
  bool isDemo() const { return feed_.isDemo(); }
  bool hasActiveRuns() const;
  Subscription observe(std::function<void(Field)> observer) { return feed_.observe(std::move(observer)); }

  const DemandServiceCore& service() const { return feed_.service(); }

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
    friend bool operator==(const Read&, const Read&) = default;
  };

  std::function<Read()> plan();
  void finish(const Read& read);
  void apply(const GitHubActionsReading& reading);

  MainLoop& loop_;
  Services services_;

  std::vector<GitHubWorkflowRun> runs_;
  std::vector<std::string> repositories_;
  std::vector<std::string> recent_;
  bool partial_ = false;
  std::vector<std::string> picked_;
  std::optional<Listing> found_;
  // Last, so its worker is joined before the rest goes.
  GitHubFeed<Read, Field> feed_;
};

}  // namespace quorvale
