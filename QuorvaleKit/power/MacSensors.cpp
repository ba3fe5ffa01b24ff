#include "QuorvaleKit/power/MacSensors.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "QuorvaleKit/power/HwmonChip.h"
#include "QuorvaleKit/power/SysfsText.h"

namespace quorvale {

std::optional<double> MacSensorsLiveBackend::smcValue(std::string_view key) {
  if (!smcOpened_) {
    smcOpened_ = true;
    smc_ = SMCReader::open();
    if (!smc_) appleSMC_ = AppleSMCHwmon::find(hwmonClass_);
  }
  if (smc_) {
    const auto raw = smc_->readBytes(key);
    if (!raw) return std::nullopt;
    return SMCDecoder::decode(raw->first, raw->second);
  }
  if (appleSMC_) return appleSMC_->value(key);
  return std::nullopt;
}

std::vector<std::pair<std::string, double>> MacSensorsLiveBackend::hidTemperatures(
    const std::vector<std::string>& prefixes) {
  if (!hidOpened_) {
    hidOpened_ = true;
    hid_ = HIDTemperatureSensors::open(hwmonClass_);
  }
  if (!hid_) return {};
  return hid_->temperatures(prefixes);
}

std::vector<HwmonFan> MacSensorsLiveBackend::hwmonFans() {
  std::vector<HwmonFan> fans;
  for (const auto& chip : HwmonChip::discover(hwmonClass_)) {
    // The controller's own fans are read through its keys.
    if (chip.name == "applesmc") continue;
    for (const auto& fan : chip.fans) {
      const auto figure = [&](const std::filesystem::path& file) -> std::optional<double> {
        const auto value = sysfs::readSigned(file);
        if (!value) return std::nullopt;
        return static_cast<double>(*value);
      };
      const auto rpm = figure(fan.input);
      if (!rpm) continue;
      fans.push_back({rpm, figure(fan.file("min")), figure(fan.file("max"))});
    }
  }
  return fans;
}

void MacSensorsLiveBackend::reset() {
  if (smc_) smc_->close();
  smc_.reset();
  appleSMC_.reset();
  hid_.reset();
  smcOpened_ = false;
  hidOpened_ = false;
}

std::optional<double> MacSensorHold::update(std::optional<double> value, double now) {
  if (value) {
    last = std::pair{*value, now};
    return value;
  }
  if (last && duration >= now - last->second) return last->first;
  last.reset();
  return std::nullopt;
}

std::optional<double> MacSensorMath::average(const std::vector<double>& values, double lower, double upper) {
  double sum = 0;
  int count = 0;
  for (double v : values) {
    if (!std::isfinite(v) || v < lower || v > upper) continue;
    sum += v;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::string_view rawValue(MacTemperatureLevel level) {
  switch (level) {
    case MacTemperatureLevel::normal:
      return "normal";
    case MacTemperatureLevel::warm:
      return "warm";
    case MacTemperatureLevel::hot:
      return "hot";
  }
  return "normal";
}

std::optional<MacTemperatureLevel> macTemperatureLevel(std::string_view raw) {
  for (auto l : {MacTemperatureLevel::normal, MacTemperatureLevel::warm, MacTemperatureLevel::hot}) {
    if (rawValue(l) == raw) return l;
  }
  return std::nullopt;
}

namespace MacTemperatureLevels {

std::pair<double, double> thresholds(MacSensorPart part) {
  return part == MacSensorPart::battery ? std::pair{40.0, 45.0} : std::pair{90.0, 100.0};
}

MacTemperatureLevel level(MacSensorPart part, double celsius) {
  const auto [warm, hot] = thresholds(part);
  if (celsius >= hot) return MacTemperatureLevel::hot;
  if (celsius >= warm) return MacTemperatureLevel::warm;
  return MacTemperatureLevel::normal;
}

std::pair<double, double> gaugeRange(MacSensorPart part) {
  return part == MacSensorPart::battery ? std::pair{10.0, 50.0} : std::pair{20.0, 105.0};
}

double gaugeFraction(MacSensorPart part, double celsius) {
  const auto [low, high] = gaugeRange(part);
  const double f = (celsius - low) / (high - low);
  if (!(f > 0)) return 0;
  return std::min(f, 1.0);
}

}  // namespace MacTemperatureLevels

std::optional<MacFanReading> MacFanReading::make(int index, std::optional<double> rpm, std::optional<double> minimum,
                                                 std::optional<double> maximum) {
  if (!rpm || !maximum || !std::isfinite(*rpm) || !std::isfinite(*maximum)) return std::nullopt;
  if (*maximum < 500 || *maximum > 12000) return std::nullopt;
  if (*rpm < 0 || *rpm > 1.25 * *maximum) return std::nullopt;
  const double low = minimum.value_or(0);
  if (!std::isfinite(low) || low < 0) return std::nullopt;
  if (!(*maximum > low)) return std::nullopt;
  return MacFanReading{index, *rpm, low, *maximum};
}

std::optional<MacFanReading> MacFanReading::fromHwmon(int index, const HwmonFan& fan) {
  if (fan.maximum) return make(index, fan.rpm, fan.minimum, fan.maximum);
  // Without a top speed only the speed itself can be judged: no fan spins faster than this.
  if (!fan.rpm || !std::isfinite(*fan.rpm) || *fan.rpm < 0 || *fan.rpm > 30000) return std::nullopt;
  const double low = fan.minimum.value_or(0);
  if (!std::isfinite(low) || low < 0) return std::nullopt;
  return MacFanReading{index, *fan.rpm, low, 0};
}

double MacFanReading::share() const {
  if (!(maximum > 0)) return 0;
  const double s = rpm / maximum;
  if (!(s > 0)) return 0;
  return std::min(s, 1.0);
}

std::optional<double>& MacSensorsReading::operator[](MacSensorPart part) {
  switch (part) {
    case MacSensorPart::cpu:
      return cpu;
    case MacSensorPart::soc:
      return soc;
    case MacSensorPart::gpu:
      return gpu;
    case MacSensorPart::battery:
      return battery;
  }
  return cpu;
}

const std::optional<double>& MacSensorsReading::operator[](MacSensorPart part) const {
  return const_cast<MacSensorsReading&>(*this)[part];
}

MacSensorsReader::MacSensorsReader(MacChip chip, std::shared_ptr<MacSensorsBackend> backend)
    : chip_(std::move(chip)), backend_(backend ? std::move(backend) : std::make_shared<MacSensorsLiveBackend>()) {}

bool MacSensorsReader::covered(MacSensorPart part) const {
  if (chosen_.contains(part)) return true;
  return part == MacSensorPart::soc && chosen_.contains(MacSensorPart::cpu);
}

std::vector<double> MacSensorsReader::values(const MacSensorSource& source) {
  std::vector<double> found;
  if (source.kind == MacSensorSource::Kind::smc) {
    for (const auto& key : source.names) {
      if (auto v = backend_->smcValue(key)) found.push_back(*v);
    }
  } else {
    for (const auto& [name, v] : backend_->hidTemperatures(source.names)) found.push_back(v);
  }
  return found;
}

void MacSensorsReader::look(double now) {
  lastLook_ = now;
  for (auto part : kMacSensorParts) {
    if (covered(part)) continue;
    const auto [lower, upper] = validRange(part);
    for (const auto& candidate : MacSensorCatalog::candidates(part, chip_)) {
      MacSensorSource winner = candidate;
      std::vector<double> got;
      if (candidate.kind == MacSensorSource::Kind::hid) {
        if (backend_->hidTemperatures(candidate.names).empty()) continue;
        got = values(candidate);
      } else {
        std::vector<std::string> working;
        for (const auto& key : candidate.names) {
          if (backend_->smcValue(key)) working.push_back(key);
        }
        if (working.empty()) continue;
        winner = MacSensorSource::smc(working);
        got = values(winner);
      }
      if (MacSensorMath::average(got, lower, upper)) {
        chosen_.insert_or_assign(part, winner);
        break;
      }
    }
  }
  if (!fanCount_) {
    const auto v = backend_->smcValue(MacSensorCatalog::fanCountKey);
    const auto n = v && std::isfinite(*v) && std::abs(*v) < 1e6 ? static_cast<int>(std::trunc(*v)) : 0;
    fanCount_ = n >= 1 && n <= 10 ? n : 0;
  }
}

MacSensorsReading MacSensorsReader::readLocked(double now) {
  const bool complete = std::all_of(std::begin(kMacSensorParts), std::end(kMacSensorParts),
                                    [this](MacSensorPart p) { return covered(p); });
  if (!lastLook_ || (!complete && now - *lastLook_ >= lookInterval)) look(now);
  MacSensorsReading reading;
  for (auto part : kMacSensorParts) {
    std::optional<double> value;
    if (auto it = chosen_.find(part); it != chosen_.end()) {
      const auto [lower, upper] = validRange(part);
      value = MacSensorMath::average(values(it->second), lower, upper);
    }
    auto hold = holds_.try_emplace(part, holdDuration).first;
    reading[part] = hold->second.update(value, now);
  }
  if (reading.cpu) reading.soc.reset();
  for (int i = 0; i < fanCount_.value_or(0); ++i) {
    const auto keys = MacSensorCatalog::fanKeys(i);
    const auto rpm = backend_->smcValue(keys[0]);
    const auto minimum = backend_->smcValue(keys[1]);
    const auto maximum = backend_->smcValue(keys[2]);
    if (auto fan = MacFanReading::make(i, rpm, minimum, maximum)) reading.fans.push_back(*fan);
  }
  // No controller of the other kind: a PC's fans are hwmon's.
  if (fanCount_.value_or(0) == 0) {
    const auto fans = backend_->hwmonFans();
    for (std::size_t i = 0; i < fans.size(); ++i)
      if (auto fan = MacFanReading::fromHwmon(static_cast<int>(i), fans[i])) reading.fans.push_back(*fan);
  }
  return reading;
}

MacSensorsReading MacSensorsReader::read(double now) {
  std::lock_guard hold(lock_);
  return readLocked(now);
}

void MacSensorsReader::reset() {
  std::lock_guard hold(lock_);
  backend_->reset();
  chosen_.clear();
  fanCount_.reset();
  lastLook_.reset();
  holds_.clear();
}

std::map<MacSensorPart, MacSensorSource> MacSensorsReader::chosenSources() {
  std::lock_guard hold(lock_);
  return chosen_;
}

namespace {
std::string figure(std::optional<double> v) { return v ? fmt::format("{:.2f}", *v) : "none"; }
}  // namespace

std::vector<std::string> MacSensorsReader::diagnostics(double now) {
  const auto reading = read(now);
  std::lock_guard hold(lock_);
  std::vector<std::string> lines{"chip " + chip_.debugDescription()};
  for (auto part : kMacSensorParts) {
    std::string line = fmt::format("{} {}", rawValue(part), figure(reading[part]));
    if (auto it = chosen_.find(part); it != chosen_.end()) {
      std::vector<std::string> pieces;
      if (it->second.kind == MacSensorSource::Kind::hid) {
        for (const auto& [name, v] : backend_->hidTemperatures(it->second.names)) {
          pieces.push_back(name + "=" + figure(v));
        }
        line += " from HID " + fmt::format("{}", fmt::join(pieces, ", "));
      } else {
        for (const auto& key : it->second.names) pieces.push_back(key + "=" + figure(backend_->smcValue(key)));
        line += " from SMC " + fmt::format("{}", fmt::join(pieces, " "));
      }
    } else if (part == MacSensorPart::soc && chosen_.contains(MacSensorPart::cpu)) {
      line += " (not needed: the cores are known)";
    } else {
      line += " (no source on this computer)";
    }
    lines.push_back(std::move(line));
  }
  lines.push_back(fmt::format("fans {} (FNum {})", fanCount_.value_or(0),
                              figure(backend_->smcValue(MacSensorCatalog::fanCountKey))));
  for (const auto& fan : reading.fans) {
    lines.push_back(fmt::format("fan {} {:.2f} rpm, min {:.2f}, max {:.2f}, share {:.2f}", fan.index, fan.rpm,
                                fan.minimum, fan.maximum, fan.share()));
  }
  return lines;
}

}  // namespace quorvale
