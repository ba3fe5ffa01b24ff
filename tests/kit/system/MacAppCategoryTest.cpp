#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/system/MacAppCategory.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using enum MacAppCategory;
namespace fs = std::filesystem;

TEST(MacAppCategory, NamesAndTitles) {
  const std::vector<std::tuple<MacAppCategory, const char*, const char*, const char*>> table{
      {developerTools, "developerTools", "Developer Tools", "Developer"},
      {productivity, "productivity", "Productivity and Finance", "Productivity"},
      {social, "social", "Social and Communication", "Social"},
      {entertainment, "entertainment", "Entertainment and Music", "Entertainment"},
      {creativity, "creativity", "Creativity and Graphics", "Creativity"},
      {games, "games", "Games", "Games"},
      {education, "education", "Education and Reference", "Education"},
      {health, "health", "Health and Fitness", "Health"},
      {utilities, "utilities", "Utilities", "Utilities"},
      {other, "other", "Other", "Other"},
  };
  ASSERT_EQ(std::size(MacAppCategories::all), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& [category, raw, title, shortTitle] = table[i];
    EXPECT_EQ(MacAppCategories::all[i], category);
    EXPECT_EQ(MacAppCategories::rawValue(category), raw);
    EXPECT_EQ(MacAppCategories::fromRaw(raw), category);
    EXPECT_EQ(MacAppCategories::title(category), title);
    EXPECT_EQ(MacAppCategories::shortTitle(category), shortTitle);
  }
  EXPECT_EQ(MacAppCategories::fromRaw("Games"), std::nullopt);
}

TEST(MacAppCategory, CategoryTypeMapping) {
  const std::vector<std::pair<std::optional<std::string_view>, MacAppCategory>> cases{
      {std::nullopt, other},
      {"public.app-category.developer-tools", developerTools},
      {"Public.App-Category.Developer-Tools", developerTools},
      {"public.app-category.business", productivity},
      {"public.app-category.finance", productivity},
      {"public.app-category.social-networking", social},
      {"public.app-category.sports", entertainment},
      {"public.app-category.music", entertainment},
      {"public.app-category.video", creativity},
      {"public.app-category.photography", creativity},
      {"public.app-category.weather", education},
      {"public.app-category.books", education},
      {"public.app-category.medical", health},
      {"public.app-category.utilities", utilities},
      {"public.app-category.games", games},
      {"public.app-category.kids-games", games},
      {"public.app-category.action-games", games},
      {"public.app-category.lifestyle", other},
      {"public.app-category.travel", other},
      {"public.app-category.", other},
      {"developer-tools", other},
      {"", other},
  };
  for (const auto& [type, expected] : cases) {
    EXPECT_EQ(MacAppCategories::fromCategoryType(type), expected) << type.value_or("<none>");
  }
}

TEST(MacAppCategory, DesktopCategoriesThroughTheTable) {
  const std::vector<std::pair<std::vector<std::string>, MacAppCategory>> cases{
      {{"Development", "IDE"}, developerTools},
      {{"Office", "WordProcessor"}, productivity},
      {{"Network", "InstantMessaging"}, social},  // Network alone is unknown: the next decides
      {{"AudioVideo", "Audio", "Player"}, entertainment},
      {{"Graphics", "2DGraphics"}, creativity},
      {{"Game", "ArcadeGame"}, games},
      {{"Education", "Science"}, education},
      {{"Utility", "Development"}, utilities},  // the first known one decides
      {{"System", "TerminalEmulator"}, utilities},
      {{"MedicalSoftware"}, health},
      {{"Network", "WebBrowser"}, other},
      {{}, other},
  };
  for (const auto& [categories, expected] : cases) {
    const auto type = MacAppCategories::categoryTypeForDesktopCategories(categories);
    EXPECT_EQ(MacAppCategories::fromCategoryType(type ? std::optional<std::string_view>(*type) : std::nullopt),
              expected)
        << (categories.empty() ? "<empty>" : categories.front());
  }
}

TEST(MacAppCategory, LookupReadsEntriesAndCachesEveryAnswer) {
  test::TempDir dir;
  fs::create_directories(dir / "applications");
  std::ofstream(dir / "applications/org.example.Editor.desktop")
      << "[Desktop Entry]\nName=Editor\nCategories=Development;TextEditor;\n";
  std::ofstream(dir / "applications/org.example.Plain.desktop") << "[Desktop Entry]\nName=Plain\n";
  int lookups = 0;
  MacAppCategoryLookup lookup([&](std::string_view id) -> std::optional<fs::path> {
    ++lookups;
    const auto file = dir / "applications" / (std::string(id) + ".desktop");
    if (!fs::exists(file)) return std::nullopt;
    return file;
  });
  EXPECT_EQ(lookup.category("org.example.Editor"), developerTools);
  EXPECT_EQ(lookup.category("org.example.Plain"), other);
  EXPECT_EQ(lookup.category("org.example.Missing"), other);
  EXPECT_EQ(lookups, 3);
  // Answers come from the cache now, even after the files change.
  fs::remove(dir / "applications/org.example.Editor.desktop");
  EXPECT_EQ(lookup.category("org.example.Editor"), developerTools);
  EXPECT_EQ(lookup.category("org.example.Missing"), other);
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(lookup.cacheCount(), 3u);

  for (int i = 3; i < 257; ++i) lookup.category("id." + std::to_string(i));
  EXPECT_EQ(lookup.cacheCount(), 257u);
  lookup.category("one.more");
  EXPECT_EQ(lookup.cacheCount(), 1u);
  EXPECT_EQ(lookup.category("org.example.Editor"), other);  // asked afresh: the entry is gone
}

}  // namespace
}  // namespace quorvale
