#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <set>
#include <thread>

#include "QuorvaleKit/design/HousePalette.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

struct TokenCase {
  const char* name;
  QColor light;
  QColor dark;
};

// The palette as written down: sRGB components and opacities.
const TokenCase kTokens[] = {
    {"accent", srgb(10, 111, 232), srgb(10, 111, 232)},
    {"ink", srgb(29, 29, 31), srgb(245, 245, 247)},
    {"inkSecondary", srgb(69, 69, 76), srgb(196, 196, 204)},
    {"glassFill", srgb(246, 247, 251, 0.70), srgb(30, 32, 42, 0.66)},
    {"glassTint", srgb(0, 0, 0, 0), srgb(22, 26, 44, 0.55)},
    {"glassRim", srgb(255, 255, 255, 0.92), srgb(255, 255, 255, 0.16)},
    {"glassShadow", srgb(8, 24, 72, 0.34), srgb(0, 0, 0, 0.55)},
    {"glassEdge", srgb(10, 30, 80, 0.08), srgb(0, 0, 0, 0.40)},
    {"glassHighlight", srgb(255, 255, 255, 0.95), srgb(255, 255, 255, 0.14)},
    {"moduleFill", srgb(255, 255, 255, 0.72), srgb(255, 255, 255, 0.08)},
    {"moduleHover", srgb(255, 255, 255, 0.86), srgb(255, 255, 255, 0.13)},
    {"modulePressed", srgb(255, 255, 255, 0.94), srgb(255, 255, 255, 0.17)},
    {"moduleStroke", srgb(255, 255, 255, 0.95), srgb(255, 255, 255, 0.12)},
    {"moduleShadow", srgb(14, 36, 96, 0.12), srgb(0, 0, 0, 0.30)},
    {"neutralTint", srgb(0, 0, 0, 0.10), srgb(255, 255, 255, 0.12)},
    {"track", srgb(0, 0, 0, 0.12), srgb(255, 255, 255, 0.16)},
    {"well", srgb(0, 0, 0, 0.07), srgb(255, 255, 255, 0.12)},
    {"accentShadow", srgb(10, 111, 232, 0.30), srgb(0, 0, 0, 0.40)},
    {"hoverFill", srgb(0, 0, 0, 0.06), srgb(255, 255, 255, 0.08)},
};

bool sameColour(const QColor& a, const QColor& b) {
  // A fully clear colour is clear whatever its components.
  if (a.alpha() == 0 && b.alpha() == 0) return true;
  return a.rgba() == b.rgba();
}

}  // namespace

TEST(HousePalette, EveryTokenResolvesToItsValueInBothAppearancesInDeclarationOrder) {
  const auto& tokens = House::allTokens();
  ASSERT_EQ(tokens.size(), std::size(kTokens));
  for (size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(kTokens[i].name);
    EXPECT_EQ(tokens[i].name, kTokens[i].name);
    const DynamicColour& token = tokens[i].token();
    EXPECT_TRUE(sameColour(token.resolve(Appearance::light), kTokens[i].light))
        << token.resolve(Appearance::light).name(QColor::HexArgb).toStdString();
    EXPECT_TRUE(sameColour(token.resolve(Appearance::dark), kTokens[i].dark))
        << token.resolve(Appearance::dark).name(QColor::HexArgb).toStdString();
    // An appearance that is neither gets the light value.
    EXPECT_TRUE(sameColour(token.resolve(std::nullopt), kTokens[i].light));
  }
}

TEST(HousePalette, AccentIsTheOnlyPlainToken) {
  for (const auto& t : House::allTokens()) EXPECT_EQ(t.token().isPlain(), t.name == "accent") << t.name;
}

TEST(HousePalette, DynamicTakesLightFirst) {
  const QColor red(255, 0, 0), blue(0, 0, 255);
  const DynamicColour c = House::dynamic(red, blue);
  EXPECT_EQ(c.resolve(Appearance::light), red);
  EXPECT_EQ(c.resolve(Appearance::dark), blue);
  const DynamicColour same = House::dynamic(red, red);
  EXPECT_EQ(same.resolve(Appearance::light), red);
  EXPECT_EQ(same.resolve(Appearance::dark), red);
  EXPECT_EQ(House::resolvedColor(Appearance::dark, blue, red), blue);
  EXPECT_EQ(House::resolvedColor(std::nullopt, blue, red), red);
}

TEST(HousePalette, FirstReadsFromTwoThreadsShareOneToken) {
  const DynamicColour* a = nullptr;
  const DynamicColour* b = nullptr;
  std::thread one([&] { a = &House::hoverFill(); });
  std::thread two([&] { b = &House::hoverFill(); });
  one.join();
  two.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, &House::hoverFill());
}

TEST(Appearance, PortalPreferenceWinsAndThePaletteDecidesWithoutOne) {
  const QColor lightWindow(239, 239, 239), darkWindow(42, 42, 46);
  const struct {
    std::optional<uint32_t> scheme;
    QColor window;
    Appearance expected;
  } cases[] = {
      {1u, lightWindow, Appearance::dark},          {2u, darkWindow, Appearance::light},
      {0u, darkWindow, Appearance::dark},           {0u, lightWindow, Appearance::light},
      {std::nullopt, darkWindow, Appearance::dark}, {std::nullopt, lightWindow, Appearance::light},
      {7u, darkWindow, Appearance::dark},
  };
  for (const auto& c : cases)
    EXPECT_EQ(appearanceFrom(c.scheme, c.window), c.expected) << (c.scheme ? int(*c.scheme) : -1);
}

TEST(Appearance, ReadsTheSchemeFromEachPortalAnswerShape) {
  const QVariant plain = QVariant::fromValue(uint(1));
  const QVariant once = QVariant::fromValue(QDBusVariant(plain));
  const QVariant twice = QVariant::fromValue(QDBusVariant(once));
  EXPECT_EQ(colorSchemeFromPortalValue(plain), 1u);
  EXPECT_EQ(colorSchemeFromPortalValue(once), 1u);
  EXPECT_EQ(colorSchemeFromPortalValue(twice), 1u);
  EXPECT_EQ(colorSchemeFromPortalValue(QVariant::fromValue(QDBusVariant(QVariant(QStringLiteral("dark"))))),
            std::nullopt);
  EXPECT_EQ(colorSchemeFromPortalValue(QVariant()), std::nullopt);
}

TEST(Appearance, OverrideAndPortalChangesAnnounceOnceAndRepaintWithoutRebuilding) {
  test::designApplication();
  auto& monitor = AppearanceMonitor::shared();
  monitor.setOverride(std::nullopt);
  monitor.setPortalScheme(2u);
  ASSERT_EQ(monitor.current(), Appearance::light);
  QSignalSpy spy(&monitor, &AppearanceMonitor::changed);
  QWidget window;
  EXPECT_EQ(House::ink().resolve(&window), srgb(29, 29, 31));
  monitor.setPortalScheme(1u);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<Appearance>(), Appearance::dark);
  // The same widget now draws the dark value.
  EXPECT_EQ(House::ink().resolve(&window), srgb(245, 245, 247));
  monitor.setPortalScheme(1u);
  EXPECT_EQ(spy.count(), 1);
  monitor.setOverride(Appearance::light);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(monitor.current(), Appearance::light);
  monitor.setOverride(std::nullopt);
  EXPECT_EQ(monitor.current(), Appearance::dark);
  monitor.setPortalScheme(std::nullopt);
}

TEST(Appearance, APinnedParentDecidesForItsChildren) {
  test::designApplication();
  AppearanceMonitor::shared().setOverride(Appearance::light);
  QWidget parent;
  auto* child = new QWidget(&parent);
  EXPECT_EQ(appearanceOf(child), Appearance::light);
  setWidgetAppearance(&parent, Appearance::dark);
  EXPECT_EQ(appearanceOf(child), Appearance::dark);
  EXPECT_EQ(House::glassTint().resolve(child), srgb(22, 26, 44, 0.55));
  setWidgetAppearance(child, Appearance::light);
  EXPECT_EQ(appearanceOf(child), Appearance::light);
  setWidgetAppearance(&parent, std::nullopt);
  setWidgetAppearance(child, std::nullopt);
  EXPECT_EQ(appearanceOf(child), Appearance::light);
  AppearanceMonitor::shared().setOverride(std::nullopt);
}

TEST(HousePalette, EveryWindowDrawsTheOneHouseAccent) {
  EXPECT_EQ(&House::Settings::accent(), &House::accent());
  EXPECT_EQ(&House::Welcome::accent(), &House::accent());
  const auto& settings = House::Settings::allTokens();
  const auto entry = std::find_if(settings.begin(), settings.end(), [](const auto& t) { return t.name == "accent"; });
  ASSERT_NE(entry, settings.end());
  EXPECT_EQ(&entry->token(), &House::accent());
  // Tints and shadows of the accent keep its hue; only their opacity differs.
  const QColor accent = House::accent().light();
  for (const DynamicColour* derived : {&House::accentShadow(), &House::Welcome::accentTint(),
                                       &House::Welcome::accentRing(), &House::WelcomeChrome::selectedFill()}) {
    EXPECT_EQ(derived->light().rgb(), accent.rgb());
    EXPECT_LT(derived->light().alphaF(), 1.0);
  }
}

TEST(HousePalette, TheSettingsTokensAreNamedOnceInTheirOrder) {
  const auto& tokens = House::Settings::allTokens();
  std::set<std::string_view> names;
  for (const auto& t : tokens) EXPECT_TRUE(names.insert(t.name).second) << t.name;
  EXPECT_EQ(tokens.front().name, "ink");
  EXPECT_EQ(&tokens.front().token(), &House::Settings::ink());
  EXPECT_EQ(tokens.back().name, "selectionFill");
  EXPECT_EQ(&tokens.back().token(), &House::Settings::selectionFill());
  // The settings window keeps its own greys and inks, distinct from the house's.
  EXPECT_EQ(House::Settings::inkSecondary().resolve(Appearance::light), srgb(72, 72, 77));
  EXPECT_EQ(House::Settings::red().resolve(Appearance::dark), srgb(255, 69, 58));
}
