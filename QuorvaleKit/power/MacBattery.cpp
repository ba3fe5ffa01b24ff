#include "QuorvaleKit/power/MacBattery.h"

#include <fmt/format.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/power/linux/LinuxPowerPlatform.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

MacBatteryStatus::MacBatteryStatus(bool hasBattery, int percent, bool isCharging, bool isPluggedIn, bool isFullyCharged,
                                   std::optional<int> minutesToFull, std::optional<int> minutesToEmpty,
                                   bool isEstimating, bool isLowPowerMode, std::optional<int> adapterWatts)
    : hasBattery(hasBattery),
      percent(std::clamp(percent, 0, 100)),
      isCharging(isCharging),
      isPluggedIn(isPluggedIn),
      isFullyCharged(isFullyCharged),
      minutesToFull(minutesToFull),
      minutesToEmpty(minutesToEmpty),
      isEstimating(isEstimating),
      isLowPowerMode(isLowPowerMode),
      adapterWatts(adapterWatts) {}

bool MacBatteryStatus::isHolding() const { return hasBattery && isPluggedIn && !isCharging && !isFullyCharged; }

MacBatteryStatus::Tone MacBatteryStatus::tone() const {
  if (isLowPowerMode) return Tone::lowPower;
  if (hasBattery && percent <= lowThreshold && !isPluggedIn) return Tone::low;
  if (isPluggedIn) return Tone::power;
  return Tone::battery;
}

std::string MacBatteryStatus::symbol() const {
  if (!hasBattery) return "powerplug.fill";
  if (isCharging) return "battery.100percent.bolt";
  if (isPluggedIn) return "powerplug.fill";
  if (percent >= 88) return "battery.100percent";
  if (percent >= 63) return "battery.75percent";
  if (percent >= 38) return "battery.50percent";
  if (percent >= 13) return "battery.25percent";
  return "battery.0percent";
}

std::string MacBatteryStatus::stateText() const {
  if (!hasBattery) return "Power adapter";
  if (isCharging && !isFullyCharged) return "Charging";
  if (isPluggedIn && isFullyCharged) return "Charged";
  if (isPluggedIn) return "Not charging";
  if (!isLowPowerMode && percent <= lowThreshold) return "Low battery";
  if (!isLowPowerMode) return "On battery";
  return "Low Power Mode";
}

std::optional<int> MacBatteryStatus::minutesRemaining() const {
  if (!hasBattery) return std::nullopt;
  if (isPluggedIn) return isCharging && !isFullyCharged ? minutesToFull : std::nullopt;
  return minutesToEmpty;
}

namespace {

std::string formatDuration(std::int64_t minutes, UMeasureFormatWidth width, const std::string& locale) {
  minutes = std::max<std::int64_t>(minutes, 0);
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  UErrorCode status = U_ZERO_ERROR;
  icu::MeasureFormat format(icu::Locale(locale.c_str()), width, status);
  std::vector<icu::Measure> measures;
  const bool clock = width == UMEASFMT_WIDTH_NUMERIC;
  // The clock form always shows both; the worded form hides units of value zero.
  if (clock || hours > 0) {
    measures.emplace_back(icu::Formattable(static_cast<int64_t>(hours)), icu::MeasureUnit::createHour(status), status);
  }
  if (clock || rest > 0 || hours == 0) {
    measures.emplace_back(icu::Formattable(static_cast<int64_t>(rest)), icu::MeasureUnit::createMinute(status), status);
  }
  icu::UnicodeString text;
  icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
  format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
  if (U_FAILURE(status)) {
    return clock ? fmt::format("{}:{:02}", hours, rest)
                 : (hours > 0 ? fmt::format("{} hr{}", hours, rest > 0 ? fmt::format(", {} min", rest) : "")
                              : fmt::format("{} min", rest));
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string MacBatteryStatus::clockText(std::int64_t minutes, const std::string& locale) {
  return formatDuration(minutes, UMEASFMT_WIDTH_NUMERIC, locale);
}

std::string MacBatteryStatus::timeText(const std::string& locale) const {
  if (!hasBattery) return "";
  if (isPluggedIn && isFullyCharged) return "Charged";
  if (isPluggedIn && !isCharging) return "Not charging";
  const auto minutes = isPluggedIn ? minutesToFull : minutesToEmpty;
  if (!minutes) return "Calculating\u2026";
  const auto t = clockText(*minutes, locale);
  return isCharging ? "Full in " + t : t + " left";
}

std::optional<std::string> MacBatteryStatus::detailText(const std::string& locale) const {
  if (!hasBattery) return std::nullopt;
  if (isPluggedIn && isFullyCharged) return std::nullopt;
  if (isPluggedIn && !isCharging) return fmt::format("Holding at {}%", percent);
  const auto minutes = isPluggedIn ? minutesToFull : minutesToEmpty;
  if (!minutes) return isCharging ? "Working out time to full\u2026" : "Working out time left\u2026";
  const auto t = formatDuration(*minutes, UMEASFMT_WIDTH_SHORT, locale);
  return isCharging ? "Full in " + t : t + " left";
}

std::string MacBatteryStatus::summary() const {
  if (!hasBattery) return "On power adapter";
  return fmt::format("Battery {}%, {}", percent, stateText());
}

MacBatteryStatus MacBatteryMonitor::read(const std::optional<PowerSourcesSnapshot>& snapshot, bool lowPowerMode) {
  MacBatteryStatus status;
  status.isLowPowerMode = lowPowerMode;
  if (!snapshot) {
    status.isPluggedIn = true;
    return status;
  }
  const auto& providing = snapshot->providing;
  const PowerSource* battery = nullptr;
  for (const auto& source : snapshot->sources) {
    if (!source) continue;
    if (source->kind != PowerSource::Kind::internalBattery) continue;
    if (source->isPresent == false) continue;
    battery = &*source;
    break;
  }
  if (!battery) {
    status.isPluggedIn = !providing || *providing == PowerSupply::adapter;
    return status;
  }
  const auto& d = *battery;
  status.hasBattery = true;
  const std::int64_t current = d.currentCapacity.value_or(0);
  const std::int64_t maximum = d.maxCapacity.value_or(100);
  if (maximum > 0) {
    const double share = std::round(static_cast<double>(current) * 100.0 / static_cast<double>(maximum));
    status.percent = share > 100 ? 100 : share > 0 ? static_cast<int>(share) : 0;
  }
  const auto supply = d.state ? d.state : providing;
  const bool onAdapter = supply == PowerSupply::adapter;
  status.isPluggedIn = onAdapter;
  status.isCharging = d.isCharging.value_or(false);
  const auto charged = d.isCharged;

  enum class Path { full, adapter, battery };
  Path path = charged ? (onAdapter ? (*charged ? Path::full : Path::adapter) : Path::battery)
                      : (onAdapter ? Path::adapter : Path::battery);
  const auto minutes = [](std::int64_t t) -> std::optional<int> {
    if (t <= 0) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(t, 1'000'000));
  };
  if (path == Path::adapter) {
    if (!status.isCharging) {
      status.isFullyCharged = status.percent >= 100;
    } else if (status.percent >= 100) {
      path = Path::full;
    } else {
      const auto t = d.minutesToFull.value_or(-1);
      status.minutesToFull = minutes(t);
      status.isEstimating = t < 0;
      status.isFullyCharged = false;
    }
  }
  if (path == Path::full) status.isFullyCharged = true;
  if (path == Path::battery) {
    const auto t = d.minutesToEmpty.value_or(-1);
    status.minutesToEmpty = minutes(t);
    status.isEstimating = t < 0;
    status.isFullyCharged = false;
  } else if (const auto watts = snapshot->adapterWatts; watts && *watts > 0) {
    status.adapterWatts = static_cast<int>(std::min<std::int64_t>(*watts, 100'000));
  }
  return status;
}

MacBatteryStatus MacBatteryMonitor::read(MacPowerPlatform& platform) {
  const bool lowPower = platform.isLowPowerModeEnabled();
  return read(platform.powerSources(), lowPower);
}

MacBatteryMonitor::MacBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity,
                                     std::shared_ptr<MacPowerPlatform> platform)
    : platform_(std::move(platform)),
      service_(loop, activity, "kit.battery",
               {
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep {
                     return [platform = platform_] { return read(*platform); };
                   },
                   .next = [](const State&, const Wanted&) { return interval; },
                   .running = [this](bool on) { running(on); },
                   // Running, the read that follows brings it; stopped, it is read here as at construction.
                   .cleared = [this] { return service_.isRunning() ? service_.state() : read(*platform_); },
               },
               // A first value for views made before any demand; the platform answers the main thread from
               // what it knows without waiting.
               read(*platform_)) {}

MacBatteryMonitor::~MacBatteryMonitor() {
  powerSourceObservation_.reset();
  powerStateObservation_.reset();
}

MacBatteryMonitor& MacBatteryMonitor::shared() {
  return KitContext::required().service<MacBatteryMonitor>([](KitContext& kit) {
    return std::make_unique<MacBatteryMonitor>(kit.loop(), kit.activity(), std::make_shared<LinuxPowerPlatform>());
  });
}

void MacBatteryMonitor::running(bool on) {
  if (on) {
    powerSourceObservation_ = platform_->observePowerSources(guard_.guarded([this] { service_.sourceChanged(); }));
    powerStateObservation_ = platform_->observePowerState(guard_.guarded([this] { service_.sourceChanged(); }));
  } else {
    powerSourceObservation_.reset();
    powerStateObservation_.reset();
  }
  service_.tellAgain();
}

}  // namespace quorvale
