#include "QuorvaleKit/devices/MacAbout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <sstream>

#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

// Spaces and tabs at both ends go, runs of white space inside become one space.
std::string cleaned(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool isPlaceholder(std::string_view field) {
  static constexpr std::array<std::string_view, 12> kPlaceholders{"to be filled by o.e.m.",
                                                                  "system product name",
                                                                  "system version",
                                                                  "default string",
                                                                  "not applicable",
                                                                  "not specified",
                                                                  "none",
                                                                  "undefined",
                                                                  "o.e.m.",
                                                                  "type1productconfigid",
                                                                  "x.x",
                                                                  "0123456789"};
  const auto text = textunits::asciiLower(cleaned(field));
  if (text.empty()) return true;
  return std::find(kPlaceholders.begin(), kPlaceholders.end(), text) != kPlaceholders.end();
}

// "KEY=value" lines; values may be quoted with " or ' and use backslash escapes.
std::map<std::string, std::string> releaseFields(std::string_view text) {
  std::map<std::string, std::string> fields;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      const char quote = value.front();
      std::string unquoted;
      for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
        unquoted += value[i];
      }
      value = unquoted;
    }
    fields[line.substr(0, eq)] = value;
  }
  return fields;
}

}  // namespace

std::optional<std::string> SystemTool::run(const std::string& path, const std::vector<std::string>& arguments,
                                           double timeout) {
  const auto result = DevTool::run(path, arguments, std::nullopt, std::nullopt, timeout);
  if (!result || !result->succeeded()) return std::nullopt;
  return result->output;
}

std::optional<std::string> MacAbout::modelFromFirmware(std::string_view vendor, std::string_view productName,
                                                       std::string_view productVersion) {
  // Lenovo keeps a machine-type code in the name and the model people know in the version.
  if (textunits::asciiLower(cleaned(vendor)) == "lenovo" && !isPlaceholder(productVersion))
    return cleaned(productVersion);
  if (!isPlaceholder(productName)) return cleaned(productName);
  return std::nullopt;
}

std::optional<std::string> MacAbout::chipFromCpuInfo(std::string_view cpuinfo) {
  std::optional<std::string> board;
  std::istringstream in{std::string(cpuinfo)};
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto key = cleaned(line.substr(0, colon));
    const auto value = cleaned(line.substr(colon + 1));
    if (value.empty()) continue;
    if (key == "model name") return value;
    if (!board && (key == "Model" || key == "Hardware")) board = value;
  }
  return board;
}

std::string MacAbout::systemName(std::string_view osRelease) {
  const auto fields = releaseFields(osRelease);
  auto field = [&](const char* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : cleaned(found->second);
  };
  const auto name = field("NAME");
  const auto version = field("VERSION_ID");
  if (!name.empty() && !version.empty()) return name + " " + version;
  if (const auto pretty = field("PRETTY_NAME"); !pretty.empty()) return pretty;
  if (!name.empty()) return name;
  return "Linux";
}

std::string MacAbout::symbolNameFor(std::optional<int> chassisType) {
  // Portable, laptop, notebook, hand held, sub notebook, tablet, convertible, detachable.
  static constexpr std::array<int, 8> kPortable{8, 9, 10, 11, 14, 30, 31, 32};
  if (chassisType && std::find(kPortable.begin(), kPortable.end(), *chassisType) != kPortable.end()) {
    return "computer-laptop";
  }
  return "computer";
}

MacAbout MacAbout::read(const MacAboutSources& sources) {
  MacAbout about;
  auto dmi = [&](const char* name) { return sysfs::readText(sources.dmi / name).value_or(""); };
  if (auto m = modelFromFirmware(dmi("sys_vendor"), dmi("product_name"), dmi("product_version"))) about.model = *m;
  if (const auto cpuinfo = sysfs::readText(sources.cpuinfo)) about.chip = chipFromCpuInfo(*cpuinfo);
  auto release = sysfs::readText(sources.osRelease);
  if (!release) release = sysfs::readText(sources.osReleaseFallback);
  about.system = systemName(release.value_or(""));
  std::optional<int> chassis;
  try {
    const auto text = cleaned(dmi("chassis_type"));
    if (!text.empty()) chassis = std::stoi(text);
  } catch (const std::exception&) {
  }
  about.symbolName = symbolNameFor(chassis);
  return about;
}

}  // namespace quorvale
