#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <thread>

#include "QuorvaleKit/design/HousePalette.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

// The token names in declaration order: the gallery's swatch sheet and the settings search walk them.
const char* const kTokenNames[] = {
    "accent",      "ink",           "inkSecondary", "glassFill",      "glassTint",
    "glassRim",    "glassShadow",   "glassEdge",    "glassHighlight", "moduleFill",
    "moduleHover", "modulePressed", "moduleStroke", "moduleShadow",   "neutralTint",
    "track",       "well",          "accentShadow", "hoverFill",
};

const DynamicColour& token(std::string_view name) {
  const auto& tokens = House::allTokens();
  const auto it = std::find_if(tokens.begin(), tokens.end(), [&](const auto& t) { return t.name == name; });
  if (it == tokens.end()) throw std::runtime_error("no token " + std::string(name));
  return it->token();
}

// `over` laid on the opaque `under`, as the screen shows it.
QColor composite(const QColor& over, const QColor& under) {
  const double a = over.alphaF();
  return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                          float(over.greenF() * a + under.greenF() * (1 - a)),
                          float(over.blueF() * a + under.blueF() * (1 - a)));
}

double luminance(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What sits behind the glass in each appearance: a white or a black page.
QColor page(Appearance appearance) { return appearance == Appearance::light ? Qt::white : Qt::black; }

}  // namespace

TEST(HousePalette, TokensComeInDeclarationOrderAndTheNeitherAppearanceIsLight) {
  const auto& tokens = House::allTokens();
  ASSERT_EQ(tokens.size(), std::size(kTokenNames));
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].name, kTokenNames[i]);
    const DynamicColour& t = tokens[i].token();
    EXPECT_EQ(t.resolve(std::nullopt), t.resolve(Appearance::light)) << tokens[i].name;
  }
}

TEST(HousePalette, TextReadsOnTheGlassInBothAppearances) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
    const QColor glass = composite(token("glassFill").resolve(appearance), page(appearance));
    const double ink = contrast(token("ink").resolve(appearance), glass);
    const double secondary = contrast(token("inkSecondary").resolve(appearance), glass);
    // Body text at the enhanced level, secondary text at least at the normal one and quieter than ink.
    EXPECT_GE(ink, 7.0);
    EXPECT_GE(secondary, 4.5);
    EXPECT_LT(secondary, ink);
    // The accent marks controls: at least the contrast asked of a control's parts.
    EXPECT_GE(contrast(token("accent").resolve(appearance), glass), 3.0);
  }
  // Ink is dark on the light glass and light on the dark one.
  EXPECT_LT(luminance(token("ink").resolve(Appearance::light)), 0.05);
  EXPECT_GT(luminance(token("ink").resolve(Appearance::dark)), 0.8);
}

TEST(HousePalette, SurfacesAreTranslucentAndAModuleGrowsAsItIsTouched) {
  for (const auto& t : House::allTokens()) {
    if (t.name == "accent" || t.name.starts_with("ink")) continue;
    EXPECT_LT(t.token().resolve(Appearance::light).alphaF(), 1.0) << t.name;
    EXPECT_LT(t.token().resolve(Appearance::dark).alphaF(), 1.0) << t.name;
  }
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const double fill = token("moduleFill").resolve(appearance).alphaF();
    const double hover = token("moduleHover").resolve(appearance).alphaF();
    const double pressed = token("modulePressed").resolve(appearance).alphaF();
    EXPECT_LT(fill, hover);
    EXPECT_LT(hover, pressed);
  }
  // Shadows and edges weigh more on the dark page, where a light one would not show.
  for (const char* name : {"glassShadow", "glassEdge", "moduleShadow", "accentShadow"}) {
    EXPECT_GT(token(name).resolve(Appearance::dark).alphaF(), token(name).resolve(Appearance::light).alphaF()) << name;
  }
  // The light glass is lighter than the dark one, as the page behind each shows it.
  EXPECT_GT(luminance(composite(token("glassFill").resolve(Appearance::light), page(Appearance::light))),
            luminance(composite(token("glassFill").resolve(Appearance::dark), page(Appearance::dark))));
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
