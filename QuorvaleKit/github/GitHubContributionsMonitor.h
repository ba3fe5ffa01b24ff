#pragma once
// The process-wide source of the user's contribution calendar for widgets: reads through `gh` off the main
// thread every half hour while some consumer wants it, and publishes on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/devtools/DevPoller.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/github/GitHubContributions.h"

namespace quorvale {

class GitHubContributionsMonitor {
 public:
  enum class Field { state, contributions, checked };

  struct Services {
    // Blocking; run through `background`, or with none on the monitor's own worker.
    std::function<GitHubContributionsReading()> read;
    std::function<void(std::function<void()>)> background;
    std::function<void(const std::string&)> openURL;
  };
  static Services systemServices();

  static constexpr Duration interval = 1800;
  static constexpr Duration offlineInterval = 300;

  GitHubContributionsMonitor(MainLoop& loop, DevActivity& activity, Services services);
  ~GitHubContributionsMonitor();
  GitHubContributionsMonitor(const GitHubContributionsMonitor&) = delete;
  GitHubContributionsMonitor& operator=(const GitHubContributionsMonitor&) = delete;

  static GitHubContributionsMonitor& shared();

  void demand(const std::string& key, bool on);
  void refreshNow();
  // The user's profile, or GitHub's front page when there is none; nothing in demo mode.
  void openProfile();
  // A reading from the caller in place of live data; none leaves demo mode.
  void showDemo(const std::optional<GitHubContributionsReading>& reading,
                std::optional<TimePoint> checked = std::nullopt);

  // Run on the main thread after every finished look, after looks in demo mode and after showDemo.
  std::function<void()> onLook;

  const GitHubAccountState& state() const { return state_; }
  const std::optional<GitHubContributions>& contributions() const { return contributions_; }
  std::optional<TimePoint> checked() const { return checked_; }
  bool isDemo() const { return isDemo_; }
  bool looking() const { return looking_; }
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  const DevPoller* poller() const { return poller_.get(); }

 private:
  void runRead(std::function<void()> work);
  void look();
  void finish(const GitHubContributionsReading& reading);
  void apply(const GitHubContributionsReading& reading);
  void told();
  template <class T>
  void publish(T& slot, T value, Field field);

  MainLoop& loop_;
  DevActivity& activity_;
  Services services_;

  GitHubAccountState state_;
  std::optional<GitHubContributions> contributions_;
  std::optional<TimePoint> checked_;
  bool isDemo_ = false;
  bool looking_ = false;

  std::unique_ptr<DevPoller> poller_;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  // Last, so a read in hand ends before anything it uses goes; made on the first read.
  std::unique_ptr<Worker> worker_;
};

}  // namespace quorvale
