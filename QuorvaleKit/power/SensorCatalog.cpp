#include "QuorvaleKit/power/SensorCatalog.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <regex>
#include <set>
#include <sstream>

#include "QuorvaleKit/foundation/Overloaded.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

std::string_view rawValue(MacChip::Tier tier) {
  switch (tier) {
    case MacChip::Tier::base:
      return "base";
    case MacChip::Tier::pro:
      return "pro";
    case MacChip::Tier::max:
      return "max";
    case MacChip::Tier::ultra:
      return "ultra";
  }
  return "base";
}

std::string_view rawValue(MacSensorPart part) {
  switch (part) {
    case MacSensorPart::cpu:
      return "cpu";
    case MacSensorPart::soc:
      return "soc";
    case MacSensorPart::gpu:
      return "gpu";
    case MacSensorPart::battery:
      return "battery";
  }
  return "cpu";
}

std::pair<double, double> validRange(MacSensorPart part) {
  return part == MacSensorPart::battery ? std::pair{1.0, 75.0} : std::pair{10.0, 125.0};
}

namespace {

std::string lowercased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The brand of the processor as Linux tells it: the x86 model name, or on ARM the
// device-tree model ("Apple MacBook Air (M1, 2020)").
std::string brandText() {
  if (const auto info = sysfs::readText("/proc/cpuinfo")) {
    std::istringstream lines(*info);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("model name")) continue;
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  if (auto model = sysfs::readText("/proc/device-tree/model")) {
    return model->substr(0, model->find('\0'));
  }
  return {};
}

bool isArm64() {
  utsname name{};
  return uname(&name) == 0 && std::string_view(name.machine) == "aarch64";
}

}  // namespace

const MacChip& MacChip::current() {
  static const MacChip chip = detect(brandText(), isArm64());
  return chip;
}

std::optional<std::string> MacChip::modelIdentifier() {
  for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"}) {
    if (auto text = sysfs::readText(path)) {
      auto model = text->substr(0, text->find_first_of(std::string_view("\0\n", 2)));
      if (!model.empty()) return model;
    }
  }
  return std::nullopt;
}

MacChip MacChip::detect(std::string_view brand, bool arm) {
  const std::string lower = lowercased(brand);
  if (lower.find("intel") != std::string::npos) return intel();
  if (lower.find("a18 pro") != std::string::npos) return a18Pro();
  static const std::regex pattern(R"(\bm(\d+)\b)");
  std::smatch match;
  if (std::regex_search(lower, match, pattern)) {
    const std::string digits = match[1].str();
    int generation = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), generation);
    if (ec == std::errc{} && ptr == digits.data() + digits.size() && generation > 0) {
      std::set<std::string> words;
      std::istringstream split(lower);
      for (std::string w; std::getline(split, w, ' ');) {
        if (!w.empty()) words.insert(w);
      }
      Tier tier = words.contains("ultra") ? Tier::ultra
                  : words.contains("max") ? Tier::max
                  : words.contains("pro") ? Tier::pro
                                          : Tier::base;
      return m(generation, tier);
    }
  }
  return arm ? otherAppleSilicon() : unknown();
}

bool MacChip::isAppleSilicon() const {
  return !std::holds_alternative<Intel>(kind) && !std::holds_alternative<Unknown>(kind);
}

std::string MacChip::debugDescription() const {
  return std::visit(
      Overloaded{
          [](const M& m) { return fmt::format("m(generation: {}, tier: {})", m.generation, rawValue(m.tier)); },
          [](const A18Pro&) { return std::string("a18Pro"); },
          [](const OtherAppleSilicon&) { return std::string("otherAppleSilicon"); },
          [](const Intel&) { return std::string("intel"); },
          [](const Unknown&) { return std::string("unknown"); },
      },
      kind);
}

namespace MacSensorCatalog {

namespace {

using Keys = std::vector<std::string>;

const MacSensorSource kProcessorHID = MacSensorSource::hid({"pACC MTR Temp Sensor", "eACC MTR Temp Sensor"});
const MacSensorSource kGraphicsHID = MacSensorSource::hid({"GPU MTR Temp Sensor"});

std::vector<MacSensorSource> processor(const MacChip& chip) {
  return std::visit(
      Overloaded{
          [](const MacChip::M& m) -> std::vector<MacSensorSource> {
            switch (m.generation) {
              case 1:
                return {MacSensorSource::smc(
                            {"Tp09", "Tp0T", "Tp01", "Tp05", "Tp0D", "Tp0H", "Tp0L", "Tp0P", "Tp0X", "Tp0b"}),
                        kProcessorHID};
              case 2:
                return {MacSensorSource::smc({"Tp1h", "Tp1t", "Tp1p", "Tp1l", "Tp01", "Tp05", "Tp09", "Tp0D", "Tp0X",
                                              "Tp0b", "Tp0f", "Tp0j"}),
                        kProcessorHID};
              case 3:
                return {MacSensorSource::smc({"Te05", "Te0L", "Te0P", "Te0S", "Tf04", "Tf09", "Tf0A", "Tf0B", "Tf0D",
                                              "Tf0E", "Tf44", "Tf49", "Tf4A", "Tf4B", "Tf4D", "Tf4E"}),
                        kProcessorHID};
              case 4:
                return {MacSensorSource::smc({"Te05", "Te0S", "Te09", "Te0H", "Tp01", "Tp05", "Tp09", "Tp0D", "Tp0V",
                                              "Tp0Y", "Tp0b", "Tp0e"}),
                        kProcessorHID};
              case 5:
                return {MacSensorSource::smc({"Tp00", "Tp04", "Tp08", "Tp0C", "Tp0G", "Tp0K", "Tp0O", "Tp0R", "Tp0U",
                                              "Tp0X", "Tp0a", "Tp0d", "Tp0g", "Tp0j", "Tp0m", "Tp0p", "Tp0u", "Tp0y"}),
                        kProcessorHID};
              default:
                return {kProcessorHID};
            }
          },
          [](const MacChip::A18Pro&) -> std::vector<MacSensorSource> {
            return {MacSensorSource::smc({"Te05", "Te0S", "Tp05", "Tp0D"}), kProcessorHID};
          },
          [](const MacChip::OtherAppleSilicon&) -> std::vector<MacSensorSource> { return {kProcessorHID}; },
          [](const MacChip::Intel&) -> std::vector<MacSensorSource> {
            Keys upper, lower;
            for (int d = 0; d <= 9; ++d) {
              upper.push_back(fmt::format("TC{}C", d));
              lower.push_back(fmt::format("TC{}c", d));
            }
            return {MacSensorSource::smc(upper), MacSensorSource::smc(lower),
                    MacSensorSource::smc({"TC0D", "TC0E", "TC0F"}), MacSensorSource::smc({"TCAD"}),
                    MacSensorSource::smc({"TC0P"})};
          },
          [](const MacChip::Unknown&) -> std::vector<MacSensorSource> { return {}; },
      },
      chip.kind);
}

std::vector<MacSensorSource> graphics(const MacChip& chip) {
  return std::visit(
      Overloaded{
          [](const MacChip::M& m) -> std::vector<MacSensorSource> {
            switch (m.generation) {
              case 1:
                return {MacSensorSource::smc({"Tg05", "Tg0D", "Tg0L", "Tg0T"}), kGraphicsHID};
              case 2:
                return {MacSensorSource::smc({"Tg0f", "Tg0j"}), kGraphicsHID};
              case 3:
                return {MacSensorSource::smc({"Tf14", "Tf18", "Tf19", "Tf1A", "Tf24", "Tf28", "Tf29", "Tf2A"}),
                        kGraphicsHID};
              case 4:
                if (m.tier == MacChip::Tier::base) {
                  return {MacSensorSource::smc({"Tg0G", "Tg0H", "Tg0K", "Tg0L", "Tg0d", "Tg0e", "Tg0j", "Tg0k"}),
                          kGraphicsHID};
                }
                return {MacSensorSource::smc({"Tg1U", "Tg1k", "Tg0K", "Tg0L", "Tg0d", "Tg0e", "Tg0j", "Tg0k"}),
                        kGraphicsHID};
              case 5:
                return {MacSensorSource::smc({"Tg0U", "Tg0X", "Tg0d", "Tg0g", "Tg0j", "Tg1Y", "Tg1c", "Tg1g"}),
                        kGraphicsHID};
              default:
                return {kGraphicsHID};
            }
          },
          [](const MacChip::A18Pro&) -> std::vector<MacSensorSource> {
            return {MacSensorSource::smc({"Tg05", "Tg0D", "Tg0L", "Tg0e"}), kGraphicsHID};
          },
          [](const MacChip::OtherAppleSilicon&) -> std::vector<MacSensorSource> { return {kGraphicsHID}; },
          [](const MacChip::Intel&) -> std::vector<MacSensorSource> {
            return {MacSensorSource::smc({"TGDD"}), MacSensorSource::smc({"TG0D"}), MacSensorSource::smc({"TCGC"}),
                    MacSensorSource::smc({"TG0P"})};
          },
          [](const MacChip::Unknown&) -> std::vector<MacSensorSource> { return {}; },
      },
      chip.kind);
}

}  // namespace

std::vector<MacSensorSource> sources(MacSensorPart part, const MacChip& chip) {
  switch (part) {
    case MacSensorPart::cpu:
      return processor(chip);
    case MacSensorPart::gpu:
      return graphics(chip);
    case MacSensorPart::soc:
      if (!chip.isAppleSilicon()) return {};
      return {MacSensorSource::hid({"SOC MTR Temp Sensor"}), MacSensorSource::hid({"PMU tdie", "PMU2 tdie"})};
    case MacSensorPart::battery: {
      if (std::holds_alternative<MacChip::Unknown>(chip.kind)) return {};
      std::vector<MacSensorSource> list{MacSensorSource::smc({"TB0T"}), MacSensorSource::smc({"TB1T", "TB2T"})};
      if (chip.isAppleSilicon()) list.push_back(MacSensorSource::hid({"gas gauge battery"}));
      return list;
    }
  }
  return {};
}

std::vector<MacSensorSource> hwmonSources(MacSensorPart part) {
  // Sensor names are the hwmon chip's name, a space and the input's label (or tempN).
  switch (part) {
    case MacSensorPart::cpu:
      return {MacSensorSource::hid({"coretemp Package id"}), MacSensorSource::hid({"k10temp Tctl"}),
              MacSensorSource::hid({"zenpower Tdie"}), MacSensorSource::hid({"cpu_thermal"})};
    case MacSensorPart::gpu:
      return {MacSensorSource::hid({"amdgpu edge"}), MacSensorSource::hid({"nouveau"}),
              MacSensorSource::hid({"radeon"})};
    case MacSensorPart::soc:
    case MacSensorPart::battery:
      return {};
  }
  return {};
}

std::vector<MacSensorSource> candidates(MacSensorPart part, const MacChip& chip) {
  auto list = sources(part, chip);
  for (auto& s : hwmonSources(part)) list.push_back(std::move(s));
  return list;
}

std::array<std::string, 3> fanKeys(int index) {
  const auto hex = fmt::format("{:X}", index);
  return {"F" + hex + "Ac", "F" + hex + "Mn", "F" + hex + "Mx"};
}

}  // namespace MacSensorCatalog

}  // namespace quorvale
