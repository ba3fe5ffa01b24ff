#include "QuorvaleKit/system/MacAppCategory.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "QuorvaleKit/system/DesktopEntry.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace MacAppCategories {

namespace {

struct Names {
  MacAppCategory category;
  std::string_view raw, title, shortTitle;
};

constexpr Names kNames[] = {
    {MacAppCategory::developerTools, "developerTools", "Developer Tools", "Developer"},
    {MacAppCategory::productivity, "productivity", "Productivity and Finance", "Productivity"},
    {MacAppCategory::social, "social", "Social and Communication", "Social"},
    {MacAppCategory::entertainment, "entertainment", "Entertainment and Music", "Entertainment"},
    {MacAppCategory::creativity, "creativity", "Creativity and Graphics", "Creativity"},
    {MacAppCategory::games, "games", "Games", "Games"},
    {MacAppCategory::education, "education", "Education and Reference", "Education"},
    {MacAppCategory::health, "health", "Health and Fitness", "Health"},
    {MacAppCategory::utilities, "utilities", "Utilities", "Utilities"},
    {MacAppCategory::other, "other", "Other", "Other"},
};

const Names& names(MacAppCategory c) { return kNames[static_cast<std::size_t>(c)]; }

constexpr std::string_view kTypePrefix = "public.app-category.";

struct Kinds {
  std::initializer_list<std::string_view> rests;
  MacAppCategory category;
};

// Freedesktop main and additional categories, each with the category kind it stands for.
constexpr std::pair<std::string_view, std::string_view> kDesktopKinds[] = {
    {"Development", "developer-tools"},
    {"IDE", "developer-tools"},
    {"Debugger", "developer-tools"},
    {"RevisionControl", "developer-tools"},
    {"Office", "productivity"},
    {"Finance", "finance"},
    {"ProjectManagement", "business"},
    {"Calendar", "productivity"},
    {"Chat", "social-networking"},
    {"InstantMessaging", "social-networking"},
    {"Email", "social-networking"},
    {"VideoConference", "social-networking"},
    {"AudioVideo", "entertainment"},
    {"Audio", "music"},
    {"Music", "music"},
    {"Player", "entertainment"},
    {"Sports", "sports"},
    {"Graphics", "graphics-design"},
    {"Photography", "photography"},
    {"VideoEditing", "video"},
    {"Game", "games"},
    {"Education", "education"},
    {"Science", "education"},
    {"Dictionary", "reference"},
    {"News", "news"},
    {"MedicalSoftware", "medical"},
    {"Utility", "utilities"},
    {"System", "utilities"},
    {"Settings", "utilities"},
};

}  // namespace

std::string_view rawValue(MacAppCategory category) { return names(category).raw; }
std::string_view title(MacAppCategory category) { return names(category).title; }
std::string_view shortTitle(MacAppCategory category) { return names(category).shortTitle; }

std::optional<MacAppCategory> fromRaw(std::string_view raw) {
  for (const auto& n : kNames)
    if (n.raw == raw) return n.category;
  return std::nullopt;
}

MacAppCategory fromCategoryType(const std::optional<std::string_view>& categoryType) {
  if (!categoryType) return MacAppCategory::other;
  std::string lower(*categoryType);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!std::string_view(lower).starts_with(kTypePrefix)) return MacAppCategory::other;
  const std::string_view rest = std::string_view(lower).substr(kTypePrefix.size());
  static const Kinds kinds[] = {
      {{"developer-tools"}, MacAppCategory::developerTools},
      {{"productivity", "business", "finance"}, MacAppCategory::productivity},
      {{"social-networking"}, MacAppCategory::social},
      {{"entertainment", "music", "sports"}, MacAppCategory::entertainment},
      {{"graphics-design", "photography", "video"}, MacAppCategory::creativity},
      {{"education", "reference", "news", "weather", "books"}, MacAppCategory::education},
      {{"healthcare-fitness", "medical"}, MacAppCategory::health},
      {{"utilities"}, MacAppCategory::utilities},
      {{"games"}, MacAppCategory::games},
  };
  for (const auto& k : kinds) {
    if (std::find(k.rests.begin(), k.rests.end(), rest) != k.rests.end()) return k.category;
  }
  if (rest.ends_with("-games")) return MacAppCategory::games;
  return MacAppCategory::other;
}

std::optional<std::string> categoryTypeForDesktopCategories(const std::vector<std::string>& categories) {
  for (const auto& c : categories) {
    for (const auto& [name, kind] : kDesktopKinds) {
      if (c == name) return std::string(kTypePrefix) + std::string(kind);
    }
  }
  return std::nullopt;
}

std::optional<std::string> categoryType(const std::filesystem::path& desktopEntry) {
  const auto keys = DesktopEntry::readKeys(desktopEntry);
  if (!keys) return std::nullopt;
  const auto it = keys->find("Categories");
  if (it == keys->end()) return std::nullopt;
  return categoryTypeForDesktopCategories(DesktopEntry::listValue(it->second));
}

}  // namespace MacAppCategories

MacAppCategoryLookup::MacAppCategoryLookup(EntryFinder finder) : finder_(std::move(finder)) {}

MacAppCategoryLookup& MacAppCategoryLookup::shared() {
  return KitContext::required().service<MacAppCategoryLookup>([](KitContext&) {
    return std::make_unique<MacAppCategoryLookup>(
        [](std::string_view id) { return DesktopEntry::find(id, DesktopEntry::dataFolders()); });
  });
}

MacAppCategory MacAppCategoryLookup::category(std::string_view bundleID) {
  if (const auto it = cache_.find(bundleID); it != cache_.end()) return it->second;
  std::optional<std::string> type;
  if (const auto entry = finder_(bundleID)) type = MacAppCategories::categoryType(*entry);
  const MacAppCategory answer =
      MacAppCategories::fromCategoryType(type ? std::optional<std::string_view>(*type) : std::nullopt);
  if (cache_.size() >= cacheLimit) cache_.clear();
  cache_.emplace(std::string(bundleID), answer);
  return answer;
}

}  // namespace quorvale
