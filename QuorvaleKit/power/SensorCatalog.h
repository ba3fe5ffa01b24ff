#pragma once
// Which processor the machine has, and for each measured part the temperature sources to try
// in order of preference: controller keys on Apple hardware, named sensors elsewhere. Pure
// values and functions, apart from reading the running machine's own chip once.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvale {

struct MacChip {
  enum class Tier : std::uint8_t { base, pro, max, ultra };
  struct M {
    int generation = 1;
    Tier tier = Tier::base;
    friend bool operator==(const M&, const M&) = default;
  };
  struct A18Pro {
    friend bool operator==(const A18Pro&, const A18Pro&) = default;
  };
  struct OtherAppleSilicon {
    friend bool operator==(const OtherAppleSilicon&, const OtherAppleSilicon&) = default;
  };
  struct Intel {
    friend bool operator==(const Intel&, const Intel&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<M, A18Pro, OtherAppleSilicon, Intel, Unknown> kind = Unknown{};

  static MacChip m(int generation, Tier tier) { return {M{generation, tier}}; }
  static MacChip a18Pro() { return {A18Pro{}}; }
  static MacChip otherAppleSilicon() { return {OtherAppleSilicon{}}; }
  static MacChip intel() { return {Intel{}}; }
  static MacChip unknown() { return {Unknown{}}; }

  // The running machine's chip, worked out once.
  static const MacChip& current();
  // From the processor's brand text and whether the machine is 64-bit ARM.
  static MacChip detect(std::string_view brand, bool arm);
  // The machine's model name, when the system tells one.
  static std::optional<std::string> modelIdentifier();

  bool isAppleSilicon() const;
  // The case name, with generation and tier for the M family.
  std::string debugDescription() const;
  friend bool operator==(const MacChip&, const MacChip&) = default;
};

std::string_view rawValue(MacChip::Tier tier);

enum class MacSensorPart : std::uint8_t { cpu, soc, gpu, battery };
inline constexpr MacSensorPart kMacSensorParts[] = {MacSensorPart::cpu, MacSensorPart::soc, MacSensorPart::gpu,
                                                    MacSensorPart::battery};
std::string_view rawValue(MacSensorPart part);
// The plausible temperatures of a part in degrees Celsius, both ends included.
std::pair<double, double> validRange(MacSensorPart part);

struct MacSensorSource {
  enum class Kind : std::uint8_t { smc, hid };
  Kind kind = Kind::smc;
  // Controller keys for smc, sensor-name prefixes for hid.
  std::vector<std::string> names;
  static MacSensorSource smc(std::vector<std::string> keys) { return {Kind::smc, std::move(keys)}; }
  static MacSensorSource hid(std::vector<std::string> prefixes) { return {Kind::hid, std::move(prefixes)}; }
  friend bool operator==(const MacSensorSource&, const MacSensorSource&) = default;
};

namespace MacSensorCatalog {
// The candidates of Apple hardware for a part on a chip, best first; empty when it cannot be measured.
std::vector<MacSensorSource> sources(MacSensorPart part, const MacChip& chip);
// The hwmon sensors of common PC chips, tried after the Apple candidates.
std::vector<MacSensorSource> hwmonSources(MacSensorPart part);
// Everything the reader tries: the Apple candidates, then the hwmon ones.
std::vector<MacSensorSource> candidates(MacSensorPart part, const MacChip& chip);
inline constexpr std::string_view fanCountKey = "FNum";
// Current, minimum and maximum speed keys of a fan (0-based index).
std::array<std::string, 3> fanKeys(int index);
}  // namespace MacSensorCatalog

}  // namespace quorvale
