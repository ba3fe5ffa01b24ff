#pragma once
// The maker's sibling applications, known by the short name after the shared identifier prefix.
// Installed means a desktop entry with the family identifier in the XDG data folders; running
// means a process of that entry's program owned by this user.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::FamilyApp {

std::string bundleIdentifier(std::string_view shortName);
// True when present and it begins with the family prefix.
bool isFamily(const std::optional<std::string_view>& bundleID);

// Where the lookups look; the defaults are the user's XDG folders, $PATH, /proc and this user.
struct Places {
  std::vector<std::filesystem::path> dataFolders;
  std::string searchPath;
  std::filesystem::path proc = "/proc";
  uid_t uid = 0;
  static Places current();
};

// The application's desktop entry, or none.
std::optional<std::filesystem::path> installedURL(std::string_view shortName, const Places& places = Places::current());
// The lowest process id running that application's program for this user, or none.
std::optional<pid_t> isRunning(std::string_view shortName, const Places& places = Places::current());

}  // namespace quorvale::FamilyApp
