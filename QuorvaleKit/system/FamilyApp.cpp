#include "QuorvaleKit/system/FamilyApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "QuorvaleKit/system/AppVersion.h"
#include "QuorvaleKit/system/DesktopEntry.h"

namespace quorvale::FamilyApp {

namespace fs = std::filesystem;

std::string bundleIdentifier(std::string_view shortName) {
  return std::string(Brand::bundlePrefix) + std::string(shortName);
}

bool isFamily(const std::optional<std::string_view>& bundleID) {
  return bundleID && bundleID->starts_with(Brand::bundlePrefix);
}

Places Places::current() {
  Places places;
  places.dataFolders = DesktopEntry::dataFolders();
  const char* path = std::getenv("PATH");
  places.searchPath = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  places.uid = ::getuid();
  return places;
}

std::optional<fs::path> installedURL(std::string_view shortName, const Places& places) {
  return DesktopEntry::find(bundleIdentifier(shortName), places.dataFolders);
}

std::optional<pid_t> isRunning(std::string_view shortName, const Places& places) {
  const auto entry = installedURL(shortName, places);
  if (!entry) return std::nullopt;
  const auto keys = DesktopEntry::readKeys(*entry);
  if (!keys) return std::nullopt;
  const auto program = DesktopEntry::program(*keys, places.searchPath);
  if (!program) return std::nullopt;
  std::error_code ec;
  const fs::path wanted = fs::canonical(*program, ec);
  if (ec) return std::nullopt;

  std::optional<pid_t> found;
  for (fs::directory_iterator it(places.proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != places.uid) continue;
    std::error_code linkError;
    // Other users' processes, and vanished ones, simply do not answer.
    const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
    if (linkError || exe != wanted) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (!found || pid < *found) found = pid;
  }
  return found;
}

}  // namespace quorvale::FamilyApp
