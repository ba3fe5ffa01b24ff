#pragma once
// The temperature and fan reader: for each part (processor, system on chip, graphics, battery)
// the first catalog source that gives a plausible temperature is chosen once and read from then
// on; short gaps are bridged by holding the last good value. Callers use it from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/power/SMC.h"
#include "QuorvaleKit/power/SensorCatalog.h"
#include "QuorvaleKit/power/TemperatureSensors.h"

namespace quorvale {

// One fan as hwmon shows it: fan<N>_input, with fan<N>_min and fan<N>_max where the driver gives them.
struct HwmonFan {
  std::optional<double> rpm, minimum, maximum;
  friend bool operator==(const HwmonFan&, const HwmonFan&) = default;
};

// The hardware as the reader reaches it; only ever called under the reader's lock.
class MacSensorsBackend {
 public:
  virtual ~MacSensorsBackend() = default;
  virtual std::optional<double> smcValue(std::string_view key) = 0;
  virtual std::vector<std::pair<std::string, double>> hidTemperatures(const std::vector<std::string>& prefixes) = 0;
  // The fans of every hwmon device but the controller's own (read through smcValue), by device and number.
  virtual std::vector<HwmonFan> hwmonFans() { return {}; }
  virtual void reset() = 0;
};

// The controller (its user client, or Linux's applesmc values) and the hwmon sensors, each
// opened on first use and not retried before a reset.
class MacSensorsLiveBackend final : public MacSensorsBackend {
 public:
  explicit MacSensorsLiveBackend(std::filesystem::path hwmonClass = "/sys/class/hwmon")
      : hwmonClass_(std::move(hwmonClass)) {}
  std::optional<double> smcValue(std::string_view key) override;
  std::vector<std::pair<std::string, double>> hidTemperatures(const std::vector<std::string>& prefixes) override;
  std::vector<HwmonFan> hwmonFans() override;
  void reset() override;

 private:
  std::filesystem::path hwmonClass_;
  std::optional<AppleSMCHwmon> appleSMC_;
  bool smcOpened_ = false;
  std::unique_ptr<HIDTemperatureSensors> hid_;
  bool hidOpened_ = false;
};

struct MacSensorHold {
  explicit MacSensorHold(double duration) : duration(duration) {}
  // A value is remembered; without one the last is given back for `duration` seconds after it.
  std::optional<double> update(std::optional<double> value, double now);
  double duration;
  std::optional<std::pair<double, double>> last;  // value, at
};

namespace MacSensorMath {
// Mean of the finite values within [lower, upper]; none when there are none.
std::optional<double> average(const std::vector<double>& values, double lower, double upper);
}  // namespace MacSensorMath

enum class MacTemperatureLevel : std::uint8_t { normal, warm, hot };
std::string_view rawValue(MacTemperatureLevel level);
std::optional<MacTemperatureLevel> macTemperatureLevel(std::string_view raw);
namespace MacTemperatureLevels {
std::pair<double, double> thresholds(MacSensorPart part);  // warm, hot
MacTemperatureLevel level(MacSensorPart part, double celsius);
std::pair<double, double> gaugeRange(MacSensorPart part);
double gaugeFraction(MacSensorPart part, double celsius);
}  // namespace MacTemperatureLevels

struct MacFanReading {
  int index = 0;
  double rpm = 0;
  double minimum = 0;
  double maximum = 0;  // 0 when the fan's top speed is not known
  // None unless the figures are plausible for a fan.
  static std::optional<MacFanReading> make(int index, std::optional<double> rpm, std::optional<double> minimum,
                                           std::optional<double> maximum);
  // A PC's fan often tells its speed and nothing else; none unless that speed is plausible.
  static std::optional<MacFanReading> fromHwmon(int index, const HwmonFan& fan);
  // Of the top speed; 0 when that is not known.
  double share() const;
  bool isIdle() const { return rpm < 1; }
  friend bool operator==(const MacFanReading&, const MacFanReading&) = default;
};

struct MacSensorsReading {
  std::optional<double> cpu;
  std::optional<double> soc;
  std::optional<double> gpu;
  std::optional<double> battery;
  std::vector<MacFanReading> fans;
  bool hasProcessor() const { return cpu || soc; }
  std::optional<double>& operator[](MacSensorPart part);
  const std::optional<double>& operator[](MacSensorPart part) const;
  friend bool operator==(const MacSensorsReading&, const MacSensorsReading&) = default;
};

class MacSensorsReader {
 public:
  static constexpr double lookInterval = 60;
  static constexpr double holdDuration = 10;

  explicit MacSensorsReader(MacChip chip, std::shared_ptr<MacSensorsBackend> backend = nullptr);

  // `now` is any clock in seconds.
  MacSensorsReading read(double now);
  void reset();
  std::map<MacSensorPart, MacSensorSource> chosenSources();
  std::vector<std::string> diagnostics(double now);
  const MacChip& chip() const { return chip_; }

 private:
  MacSensorsReading readLocked(double now);
  void look(double now);
  std::vector<double> values(const MacSensorSource& source);
  bool covered(MacSensorPart part) const;

  const MacChip chip_;
  const std::shared_ptr<MacSensorsBackend> backend_;
  std::map<MacSensorPart, MacSensorSource> chosen_;
  std::optional<int> fanCount_;
  std::optional<double> lastLook_;
  std::map<MacSensorPart, MacSensorHold> holds_;
  std::mutex lock_;
};

}  // namespace quorvale
