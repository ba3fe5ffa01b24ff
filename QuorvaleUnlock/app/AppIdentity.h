#pragma once
// The application's identity values: the test tag of a test build, its support folder and its
// version text. The build configures them; each reads the same for the life of the process.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::AppIdentity {

// The values the build carries; an empty configured value counts as missing.
struct BuildValues {
  std::optional<std::string> shortVersion;
  std::optional<std::string> buildVersion;
  std::optional<std::string> testTag;
};
const BuildValues& buildValues();

// The test tag of a test build; none in release builds. Computed once.
const std::optional<std::string>& testTag();
// "$XDG_DATA_HOME/Quorvale Unlock", or "… (test-<tag>)" in a test build. Only named here.
std::filesystem::path appSupportFolder();
// "<short version> (<build>)", each "0" when missing.
std::string appVersionString();

// The rules behind them.
inline constexpr std::string_view supportFolderBaseName = "Quorvale Unlock";
std::string supportFolderName(const std::optional<std::string>& testTag);
std::string versionString(const std::optional<std::string>& shortVersion,
                          const std::optional<std::string>& buildVersion);

}  // namespace quorvale::AppIdentity
