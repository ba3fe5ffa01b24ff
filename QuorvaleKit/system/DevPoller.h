#pragma once
// Runs a look at a fixed interval while some consumer wants fresh data and nothing is paused.
// Main thread only; the owner's work must return quickly and move slow reading off the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

// The pause facts a poller needs: whether the machine is asleep, its displays are off, the user is
// switched out or the screen is locked, and a call when the last of those goes away.
class DevActivity {
 public:
  virtual ~DevActivity() = default;
  virtual bool isPaused() const = 0;
  // Handlers are kept for the life of the activity and run on the main thread in registration order.
  virtual void onWake(std::function<void()> handler) = 0;
};

// Pause facts set by hand, for the monitors' tests; the program uses the system monitor's.
class ManualDevActivity final : public DevActivity {
 public:
  bool isPaused() const override { return !reasons_.empty(); }
  void onWake(std::function<void()> handler) override { wakeHandlers_.push_back(std::move(handler)); }
  void pause(const std::string& reason);
  void resume(const std::string& reason);

 private:
  std::set<std::string> reasons_;
  std::vector<std::function<void()>> wakeHandlers_;
};

class QuorvaleActivity;

// A system activity monitor's pauses and wakes as a poller's pause facts.
class SystemDevActivity final : public DevActivity {
 public:
  explicit SystemDevActivity(QuorvaleActivity& activity) : activity_(activity) {}
  bool isPaused() const override;
  void onWake(std::function<void()> handler) override;

 private:
  QuorvaleActivity& activity_;
};

// The process-wide pause facts the kit's monitors use: the shared system activity monitor's.
DevActivity& sharedDevActivity();

class DevPoller {
 public:
  DevPoller(MainLoop& loop, DevActivity& activity, std::function<void()> work, Duration interval);
  ~DevPoller();
  DevPoller(const DevPoller&) = delete;
  DevPoller& operator=(const DevPoller&) = delete;

  void demand(const std::string& key, bool on);
  const std::set<std::string>& keys() const { return keys_; }
  bool hasDemand() const { return !keys_.empty(); }
  bool isDue() const;
  void lookIfDue();
  void lookNow();
  void restartTimer();

  Duration interval() const { return interval_; }
  void setInterval(Duration interval);
  std::optional<TimePoint> lastLook() const { return lastLook_; }
  bool hasTimer() const { return timer_ != nullptr; }

 private:
  void scheduleTick(TimePoint at);

  MainLoop& loop_;
  DevActivity& activity_;
  std::set<std::string> keys_;
  Duration interval_;
  std::optional<TimePoint> lastLook_;
  std::function<void()> work_;
  std::shared_ptr<TimerToken> timer_;
  // Everything handed out does nothing once the poller is gone.
  LifetimeGuard guard_;
};

}  // namespace quorvale
