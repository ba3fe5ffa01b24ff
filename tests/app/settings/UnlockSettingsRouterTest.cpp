// The settings pages and their navigation: the page table, the search rule, and the back and
// forward history through clicks, chevrons and Return in the search field.

#include <gtest/gtest.h>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleUnlock/settings/UnlockSettingsRouter.h"

namespace quorvale {
namespace {

using S = UnlockSettingsSection;
using List = std::vector<S>;

TEST(UnlockSettingsSectionTest, RawValuesRoundTripAndNothingElseParses) {
  for (const auto s : UnlockSettingsSections::allCases)
    EXPECT_EQ(UnlockSettingsSections::fromRaw(UnlockSettingsSections::rawValue(s)), s);
  EXPECT_EQ(UnlockSettingsSections::fromRaw(QStringLiteral("General")), std::nullopt);
  EXPECT_EQ(UnlockSettingsSections::fromRaw(QStringLiteral("")), std::nullopt);
  EXPECT_EQ(UnlockSettingsSections::title(S::recognition), QStringLiteral("Recognition"));
  EXPECT_EQ(UnlockSettingsSections::tint(S::faces), House::accent().light()) << "the faces tile is the accent";
  EXPECT_EQ(UnlockSettingsSections::tint(S::camera), srgb(52, 199, 89));
}

TEST(UnlockSettingsSectionTest, TheSidebarHoldsEveryPageButTheDeveloperPageInOrder) {
  EXPECT_EQ(UnlockSettingsSections::sidebarSections(),
            (List{S::general, S::faces, S::recognition, S::camera, S::security, S::about}));
}

TEST(UnlockSettingsRouterTest, SearchFiltersTheSidebarByTitleAndWords) {
  const struct {
    const char* query;
    List visible;
  } cases[] = {
      {"", {S::general, S::faces, S::recognition, S::camera, S::security, S::about}},
      {"   \n", {S::general, S::faces, S::recognition, S::camera, S::security, S::about}},
      {"gen", {S::general}},
      {"LICENSES", {S::about}},
      {"  password ", {S::security}},
      {"delete", {S::faces, S::security}},
      {"face lab", {S::faces}},  // the developer page has it too, but is never listed
      {"simulate", {}},
      {"xyzzy", {}},
      {"camera", {S::camera}},
  };
  for (const auto& c : cases) {
    UnlockSettingsRouter router;
    router.setSearch(QString::fromUtf8(c.query));
    EXPECT_EQ(router.visibleSections(), c.visible) << c.query;
  }
  EXPECT_TRUE(UnlockSettingsSections::matches(S::developer, QStringLiteral("face lab")));
}

TEST(UnlockSettingsRouterTest, HistoryFollowsClicksAndChevrons) {
  UnlockSettingsRouter router;
  EXPECT_EQ(router.section(), S::general);
  router.select(S::faces);
  router.select(S::camera);
  EXPECT_EQ(router.back(), (List{S::general, S::faces}));
  EXPECT_EQ(router.forward(), List{});

  router.goBack();
  EXPECT_EQ(router.section(), S::faces);
  EXPECT_EQ(router.back(), List{S::general});
  EXPECT_EQ(router.forward(), List{S::camera});

  router.goForward();
  EXPECT_EQ(router.section(), S::camera);
  EXPECT_EQ(router.back(), (List{S::general, S::faces}));
  EXPECT_EQ(router.forward(), List{});

  router.goBack();
  router.goBack();
  EXPECT_EQ(router.section(), S::general);
  EXPECT_EQ(router.forward(), (List{S::camera, S::faces}));
  router.select(S::security);
  EXPECT_EQ(router.back(), List{S::general});
  EXPECT_EQ(router.forward(), List{});
}

TEST(UnlockSettingsRouterTest, ClickingTheCurrentPageOrAnEmptyListChangesNothing) {
  UnlockSettingsRouter router;
  int told = 0;
  auto watch = router.observeChanges([&] { ++told; });
  router.goBack();
  router.goForward();
  EXPECT_EQ(told, 0);
  router.select(S::general);
  EXPECT_EQ(router.back(), List{});
  router.select(S::about);
  router.setSection(S::about);  // as the window's About command does when already there
  EXPECT_EQ(router.back(), List{S::general});
}

TEST(UnlockSettingsRouterTest, ReturnOpensTheFirstMatchAndKeepsTheSearch) {
  UnlockSettingsRouter router;
  router.setSearch(QStringLiteral("zebra"));
  router.submitSearch();
  EXPECT_EQ(router.section(), S::general);
  EXPECT_EQ(router.back(), List{});

  router.setSearch(QStringLiteral("delete"));
  router.submitSearch();
  EXPECT_EQ(router.section(), S::faces);
  EXPECT_EQ(router.back(), List{S::general});
  EXPECT_EQ(router.search(), QStringLiteral("delete"));
  EXPECT_EQ(router.visibleSections(), (List{S::faces, S::security}));
}

TEST(UnlockSettingsRouterTest, TypingNeverChangesThePage) {
  UnlockSettingsRouter router;
  router.setSearch(QStringLiteral("abo"));
  EXPECT_EQ(router.section(), S::general);
  EXPECT_EQ(router.visibleSections(), List{S::about});
}

}  // namespace
}  // namespace quorvale
