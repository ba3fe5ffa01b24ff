#pragma once
// The computer's own power state (battery, charge, adapter, remaining time, low power mode), the
// texts views show for it, and the monitor that keeps it current while a view asks for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/power/PowerSources.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class QuorvaleActivity;

struct MacBatteryStatus {
  static constexpr int lowThreshold = 20;
  enum class Tone : std::uint8_t { lowPower, low, power, battery };

  MacBatteryStatus() = default;
  // The percentage is kept within 0 to 100.
  MacBatteryStatus(bool hasBattery, int percent, bool isCharging, bool isPluggedIn, bool isFullyCharged,
                   std::optional<int> minutesToFull, std::optional<int> minutesToEmpty, bool isEstimating,
                   bool isLowPowerMode, std::optional<int> adapterWatts);
  static MacBatteryStatus empty() { return {}; }

  bool hasBattery = false;
  int percent = 0;
  bool isCharging = false;
  bool isPluggedIn = false;
  bool isFullyCharged = false;
  std::optional<int> minutesToFull;
  std::optional<int> minutesToEmpty;
  bool isEstimating = false;
  bool isLowPowerMode = false;
  std::optional<int> adapterWatts;

  bool isHolding() const;
  Tone tone() const;
  std::string symbol() const;
  std::string stateText() const;
  std::optional<int> minutesRemaining() const;
  // `locale` is an ICU locale name such as "en_US".
  std::string timeText(const std::string& locale) const;
  std::optional<std::string> detailText(const std::string& locale) const;
  std::string summary() const;
  // Hours and two-digit minutes in the locale's clock-like duration form.
  static std::string clockText(std::int64_t minutes, const std::string& locale);

  friend bool operator==(const MacBatteryStatus&, const MacBatteryStatus&) = default;
};

// Where the computer's power facts come from, and the announcements of their changes.
class MacPowerPlatform {
 public:
  virtual ~MacPowerPlatform() = default;
  virtual std::optional<PowerSourcesSnapshot> powerSources() = 0;
  virtual bool isLowPowerModeEnabled() = 0;
  // Each announcement runs `changed` on the main thread until the subscription ends; none when
  // the platform has no such announcements.
  virtual std::optional<Subscription> observePowerSources(std::function<void()> changed) = 0;
  virtual std::optional<Subscription> observePowerState(std::function<void()> changed) = 0;
};

// Keeps the computer's power state current while some view holds a demand token: reads on the service's
// worker at once, on each announcement and hourly in case one was missed.
class MacBatteryMonitor : public PublishedState<MacBatteryMonitor> {
 public:
  static constexpr Duration interval = 3600;

  // `loop` and `activity` (on the same loop) must outlive the monitor.
  MacBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity, std::shared_ptr<MacPowerPlatform> platform);
  ~MacBatteryMonitor();
  MacBatteryMonitor(const MacBatteryMonitor&) = delete;
  MacBatteryMonitor& operator=(const MacBatteryMonitor&) = delete;

  // The kit context's monitor on /sys/class/power_supply and the system bus; made on first ask.
  static MacBatteryMonitor& shared();
  // One reading of the platform, without a monitor.
  static MacBatteryStatus read(MacPowerPlatform& platform);
  // The rules of a reading over facts already gathered.
  static MacBatteryStatus read(const std::optional<PowerSourcesSnapshot>& snapshot, bool lowPowerMode);

  using State = MacBatteryStatus;
  // Observers run after the state changed, the first read landed or `isRunning` changed. A demo stands in
  // at once; leaving it reads the platform again, running or not.

  const MacBatteryStatus& status() const { return state(); }
  bool isRunning() const { return service_.isRunning(); }
  // For tests: the reads that brought their answer.
  std::int64_t readsLanded() const { return service_.readsLanded(); }

 private:
  void running(bool on);

  std::shared_ptr<MacPowerPlatform> platform_;
  std::optional<Subscription> powerSourceObservation_;
  std::optional<Subscription> powerStateObservation_;
  LifetimeGuard guard_;
  friend PublishedState<MacBatteryMonitor>;
  // Last, so its worker is joined before the platform goes.
  DemandService<State> service_;
};

}  // namespace quorvale
