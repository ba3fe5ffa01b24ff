#pragma once
// The process-wide source of the user's recent workflow runs for widgets: reads through `gh` off the main
// thread while some consumer wants it, faster while a run is going, and publishes on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/devtools/DevPoller.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/github/GitHubActions.h"

namespace quorvale {

class GitHubActionsMonitor {
 public:
  enum class Field { state, runs, repositories, recent, partial, checked, refreshing };

  struct Services {
    // Blocking; run through `background`, or with none on the monitor's own worker.
    std::function<GitHubActionsReading(const std::vector<std::string>& picked,
                                       const std::optional<std::vector<std::string>>& found)>
        read;
    std::function<void(std::function<void()>)> background;
    std::function<void(const std::string&)> openURL;
  };
  static Services systemServices();

  static constexpr Duration interval = 180;
  static constexpr Duration activeInterval = 30;
  static constexpr Duration offlineInterval = 60;
  static constexpr Duration foundLifetime = 600;
  static constexpr Duration refreshDelay = 20;

  GitHubActionsMonitor(MainLoop& loop, DevActivity& activity, Services services);
  ~GitHubActionsMonitor();
  GitHubActionsMonitor(const GitHubActionsMonitor&) = delete;
  GitHubActionsMonitor& operator=(const GitHubActionsMonitor&) = delete;

  static GitHubActionsMonitor& shared();

  void demand(const std::string& key, bool on);
  void refreshNow();
  void open(const GitHubWorkflowRun& run);
  // A reading and recent list from the caller in place of live data; none leaves demo mode.
  void showDemo(const std::optional<GitHubActionsReading>& reading, const std::vector<std::string>& recent);

  const std::vector<std::string>& picked() const { return picked_; }
  // A different list reads again at once while demand exists.
  void setPicked(std::vector<std::string> picked);

  const GitHubAccountState& state() const { return state_; }
  const std::vector<GitHubWorkflowRun>& runs() const { return runs_; }
  const std::vector<std::string>& repositories() const { return repositories_; }
  const std::vector<std::string>& recent() const { return recent_; }
  bool partial() const { return partial_; }
  std::optional<TimePoint> checked() const { return checked_; }
  bool refreshing() const { return refreshing_; }
  bool isDemo() const { return isDemo_; }
  bool hasActiveRuns() const;
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  const DevPoller* poller() const { return poller_.get(); }

  static Duration nextInterval(const GitHubActionsReading& reading);

 private:
  void runRead(std::function<void()> work);
  struct Listing {
    std::vector<std::string> repositories;
    TimePoint date;
  };

  void look();
  void finish(const GitHubActionsReading& reading, const std::vector<std::string>& picked, bool fresh);
  void apply(const GitHubActionsReading& reading);
  template <class T>
  void publish(T& slot, T value, Field field);
  template <class T>
  void publishIfChanged(T& slot, const T& value, Field field);

  MainLoop& loop_;
  DevActivity& activity_;
  Services services_;

  GitHubAccountState state_;
  std::vector<GitHubWorkflowRun> runs_;
  std::vector<std::string> repositories_;
  std::vector<std::string> recent_;
  bool partial_ = false;
  std::optional<TimePoint> checked_;
  bool refreshing_ = false;
  bool isDemo_ = false;
  std::vector<std::string> picked_;
  std::optional<Listing> found_;

  std::unique_ptr<DevPoller> poller_;
  std::shared_ptr<TimerToken> soon_;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  // Last, so a read in hand ends before anything it uses goes; made on the first read.
  std::unique_ptr<Worker> worker_;
};

}  // namespace quorvale
