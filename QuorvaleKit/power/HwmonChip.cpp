#include "QuorvaleKit/power/HwmonChip.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "QuorvaleKit/power/SysfsText.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

// hwmon2 before hwmon10.
bool naturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    const auto digit = s.find_first_of("0123456789");
    const auto end = s.find_first_not_of("0123456789", digit == std::string::npos ? s.size() : digit);
    const std::string head = s.substr(0, digit);
    long number = -1;
    if (digit != std::string::npos)
      std::from_chars(s.data() + digit, s.data() + (end == std::string::npos ? s.size() : end), number);
    return std::tuple(head, number, end == std::string::npos ? std::string() : s.substr(end));
  };
  return split(a) < split(b);
}

std::vector<fs::path> sortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return naturalLess(a.filename().string(), b.filename().string());
  });
  return entries;
}

// The number of "<kind>N_input"; none for any other name.
std::optional<int> inputNumber(std::string_view name, std::string_view kind) {
  constexpr std::string_view suffix = "_input";
  if (!name.starts_with(kind) || !name.ends_with(suffix)) return std::nullopt;
  const auto digits = name.substr(kind.size(), name.size() - kind.size() - suffix.size());
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number < 0) return std::nullopt;
  return number;
}

std::vector<HwmonInput> inputs(const fs::path& folder, const std::vector<fs::path>& entries, std::string_view kind) {
  std::vector<HwmonInput> found;
  for (const auto& entry : entries) {
    const auto number = inputNumber(entry.filename().string(), kind);
    if (!number) continue;
    HwmonInput input{*number, std::string(kind) + std::to_string(*number), entry, std::nullopt};
    input.label = sysfs::readLine(folder / (input.stem + "_label"));
    found.push_back(std::move(input));
  }
  std::sort(found.begin(), found.end(), [](const HwmonInput& a, const HwmonInput& b) { return a.number < b.number; });
  return found;
}

}  // namespace

fs::path HwmonInput::file(std::string_view what) const {
  return input.parent_path() / (stem + "_" + std::string(what));
}

std::string HwmonChip::sensorName(const HwmonInput& input) const {
  return name + " " + (input.label && !input.label->empty() ? *input.label : input.stem);
}

std::vector<HwmonChip> HwmonChip::discover(const fs::path& hwmonClass) {
  std::vector<HwmonChip> chips;
  for (const auto& device : sortedEntries(hwmonClass)) {
    std::error_code ec;
    if (!fs::is_directory(device, ec)) continue;
    HwmonChip chip;
    auto name = sysfs::readLine(device / "name");
    if (!name) name = sysfs::readLine(device / "device" / "name");
    chip.name = name.value_or(std::string());
    // Older drivers keep their inputs in the device folder rather than the hwmon one.
    for (const auto& folder : {device, device / "device"}) {
      const auto entries = sortedEntries(folder);
      chip.folder = folder;
      chip.temperatures = inputs(folder, entries, "temp");
      chip.fans = inputs(folder, entries, "fan");
      if (!chip.temperatures.empty() || !chip.fans.empty()) break;
    }
    if (chip.temperatures.empty() && chip.fans.empty()) chip.folder = device;
    chips.push_back(std::move(chip));
  }
  return chips;
}

}  // namespace quorvale
