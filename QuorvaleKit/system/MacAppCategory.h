#pragma once
// Sorts an installed application into one of ten broad categories, from the category its
// desktop entry declares, with a long and a short title for display. Main thread only.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

enum class MacAppCategory {
  developerTools,
  productivity,
  social,
  entertainment,
  creativity,
  games,
  education,
  health,
  utilities,
  other
};

namespace MacAppCategories {

inline constexpr MacAppCategory all[] = {MacAppCategory::developerTools, MacAppCategory::productivity,
                                         MacAppCategory::social,         MacAppCategory::entertainment,
                                         MacAppCategory::creativity,     MacAppCategory::games,
                                         MacAppCategory::education,      MacAppCategory::health,
                                         MacAppCategory::utilities,      MacAppCategory::other};

std::string_view rawValue(MacAppCategory category);
std::optional<MacAppCategory> fromRaw(std::string_view raw);
std::string_view title(MacAppCategory category);
std::string_view shortTitle(MacAppCategory category);

// The category for an application-category type ("public.app-category.<kind>"); none or
// anything unknown is other.
MacAppCategory fromCategoryType(const std::optional<std::string_view>& categoryType);

// The application-category type that the freedesktop categories of a desktop entry stand for:
// the first listed category that the table knows decides; none when none is known.
std::optional<std::string> categoryTypeForDesktopCategories(const std::vector<std::string>& categories);

// The category type declared by the desktop entry at a path; none when it cannot be read or
// declares nothing known.
std::optional<std::string> categoryType(const std::filesystem::path& desktopEntry);

}  // namespace MacAppCategories

// The lookup by application identifier with its answer cache (at most 257 entries: a new
// identifier arriving at a full cache empties it first).
class MacAppCategoryLookup {
 public:
  static constexpr std::size_t cacheLimit = 257;
  // Finds the desktop entry of an identifier; none when it is not installed.
  using EntryFinder = std::function<std::optional<std::filesystem::path>(std::string_view id)>;

  explicit MacAppCategoryLookup(EntryFinder finder);
  // The kit context's lookup over the user's XDG data folders.
  static MacAppCategoryLookup& shared();

  MacAppCategory category(std::string_view bundleID);
  std::size_t cacheCount() const { return cache_.size(); }

 private:
  EntryFinder finder_;
  std::map<std::string, MacAppCategory, std::less<>> cache_;
};

}  // namespace quorvale
