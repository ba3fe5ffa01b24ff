#pragma once
// The facts of an about-this-computer panel (model, processor, system) and the runner through which
// the readers start a system tool and take its output under a time limit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

namespace SystemTool {
// The tool's standard output when it exits with status 0 (possibly empty); none when it cannot start,
// fails or runs past `timeout` seconds (it is then ended). Input is empty; errors are dropped.
std::optional<std::string> run(const std::string& path, const std::vector<std::string>& arguments, double timeout);
}  // namespace SystemTool

// Where the facts come from: the firmware's DMI table, the processor list and the release file.
struct MacAboutSources {
  std::filesystem::path dmi = "/sys/class/dmi/id";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
  std::filesystem::path osRelease = "/etc/os-release";
  std::filesystem::path osReleaseFallback = "/usr/lib/os-release";
};

struct MacAbout {
  std::string model = "Computer";       // the model's name; "Computer" when the firmware does not tell
  std::optional<std::string> chip;      // the processor's name
  std::string system = "Linux";         // the distribution and its version
  std::string symbolName = "computer";  // a freedesktop icon name for the kind of machine

  bool operator==(const MacAbout&) const = default;

  static MacAbout read(const MacAboutSources& sources = {});

  // The model from the DMI fields; none for empty fields and the placeholders firmware leaves in them.
  static std::optional<std::string> modelFromFirmware(std::string_view vendor, std::string_view productName,
                                                      std::string_view productVersion);
  // The first "model name" (or, on ARM boards, "Model" or "Hardware") in /proc/cpuinfo, spaces collapsed.
  static std::optional<std::string> chipFromCpuInfo(std::string_view cpuinfo);
  // The os-release file's NAME and VERSION_ID ("Debian GNU/Linux 12"), else PRETTY_NAME, else "Linux".
  static std::string systemName(std::string_view osRelease);
  // "computer-laptop" for the DMI chassis types of portables, "computer" for everything else.
  static std::string symbolNameFor(std::optional<int> chassisType);
};

}  // namespace quorvale
