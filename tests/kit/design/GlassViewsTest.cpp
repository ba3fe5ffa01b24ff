#include <gtest/gtest.h>

#include <QPainter>

#include "QuorvaleKit/design/GlassViews.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;
using Write = SystemGlassState::Write;

TEST(GlassViews, RecipesForEverySurfaceSystemAndAppearance) {
  using Kind = GlassRecipe::Kind;
  const QColor darkTint = *adaptiveGlassTint(true, Appearance::dark);
  const struct {
    const char* name;
    GlassRecipe recipe;
    Kind kind;
    std::optional<GlassMaterial> material;
    GlassClarity style;
    std::optional<QColor> tint;
    std::optional<QColor> border;
  } cases[] = {
      {"system regular dark", systemGlassRecipe(true, 12, GlassClarity::regular, Appearance::dark), Kind::systemGlass,
       std::nullopt, GlassClarity::regular, std::nullopt, std::nullopt},
      {"system clear dark", systemGlassRecipe(true, 12, GlassClarity::clear, Appearance::dark), Kind::systemGlass,
       std::nullopt, GlassClarity::clear, darkTint, std::nullopt},
      {"system clear light", systemGlassRecipe(true, 12, GlassClarity::clear, Appearance::light), Kind::systemGlass,
       std::nullopt, GlassClarity::clear, std::nullopt, std::nullopt},
      {"system fallback clear", systemGlassRecipe(false, 12, GlassClarity::clear, Appearance::dark), Kind::material,
       GlassMaterial::hudWindow, GlassClarity::regular, std::nullopt, std::nullopt},
      {"background clear", glassBackgroundRecipe(true, 12, GlassClarity::clear), Kind::systemGlass, std::nullopt,
       GlassClarity::clear, std::nullopt, std::nullopt},
      {"background fallback clear", glassBackgroundRecipe(false, 12, GlassClarity::clear), Kind::material,
       GlassMaterial::ultraThin, GlassClarity::regular, std::nullopt, whiteAt(0.18)},
      {"background fallback regular", glassBackgroundRecipe(false, 12, GlassClarity::regular), Kind::material,
       GlassMaterial::thin, GlassClarity::regular, std::nullopt, whiteAt(0.18)},
      {"card light", cardGlassRecipe(true, 12, Appearance::light), Kind::systemGlass, std::nullopt,
       GlassClarity::regular, whiteAt(0.62), std::nullopt},
      {"card dark", cardGlassRecipe(true, 12, Appearance::dark), Kind::systemGlass, std::nullopt, GlassClarity::regular,
       blackAt(0.32), std::nullopt},
      {"card fallback light", cardGlassRecipe(false, 12, Appearance::light), Kind::material, GlassMaterial::regular,
       GlassClarity::regular, std::nullopt, whiteAt(0.4)},
      {"card fallback dark", cardGlassRecipe(false, 12, Appearance::dark), Kind::material, GlassMaterial::regular,
       GlassClarity::regular, std::nullopt, whiteAt(0.12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.recipe.kind, c.kind);
    EXPECT_EQ(c.recipe.material, c.material);
    EXPECT_EQ(c.recipe.style, c.style);
    EXPECT_EQ(c.recipe.tint, c.tint);
    EXPECT_EQ(c.recipe.border, c.border);
    EXPECT_EQ(c.recipe.borderWidth, c.border ? 1 : 0);
    EXPECT_EQ(c.recipe.cornerRadius, 12);
  }
  EXPECT_FALSE(systemGlassAvailable());
}

TEST(GlassViews, AdaptiveTintOnlyWhenDimmingAndDark) {
  EXPECT_FALSE(adaptiveGlassTint(false, Appearance::dark));
  EXPECT_FALSE(adaptiveGlassTint(true, Appearance::light));
  const auto tint = adaptiveGlassTint(true, Appearance::dark);
  ASSERT_TRUE(tint);
  EXPECT_NEAR(tint->redF(), 0.04, 0.003);
  EXPECT_NEAR(tint->alphaF(), 0.42, 0.003);
}

TEST(SystemGlassState, WritesOnlyWhatChanged) {
  SystemGlassState s;
  EXPECT_EQ(s.update(true, 14, GlassClarity::clear, Appearance::dark),
            (std::vector<Write>{Write::cornerRadius, Write::style, Write::dimsInDarkMode, Write::tint}));
  EXPECT_TRUE(s.tint);
  // The same values again: nothing is rewritten.
  EXPECT_TRUE(s.update(true, 14, GlassClarity::clear, Appearance::dark).empty());
  // Light removes the tint; dark brings it back.
  EXPECT_EQ(s.appearanceChanged(Appearance::light), std::vector<Write>{Write::tint});
  EXPECT_FALSE(s.tint);
  EXPECT_TRUE(s.appearanceChanged(Appearance::light).empty());
  EXPECT_EQ(s.appearanceChanged(Appearance::dark), std::vector<Write>{Write::tint});
  // Regular in dark drops the tint at once, without an appearance change.
  EXPECT_EQ(s.update(true, 14, GlassClarity::regular, Appearance::dark),
            (std::vector<Write>{Write::style, Write::dimsInDarkMode, Write::tint}));
  EXPECT_FALSE(s.tint);
}

TEST(SystemGlassState, TheMaterialClipIgnoresClarityAndFollowsTheRadius) {
  SystemGlassState s;
  EXPECT_EQ(s.update(false, 10, GlassClarity::regular, Appearance::light), std::vector<Write>{Write::clip});
  EXPECT_TRUE(s.update(false, 10, GlassClarity::clear, Appearance::dark).empty());
  EXPECT_EQ(s.update(false, 0, GlassClarity::clear, Appearance::dark), std::vector<Write>{Write::clip});
  EXPECT_EQ(s.cornerRadius, 0);
  EXPECT_FALSE(s.tint);
}

TEST(SystemGlass, AnIdenticalUpdateWritesNothingAndARadiusOfZeroIsSquare) {
  test::designApplication();
  SystemGlass glass(12, GlassClarity::regular);
  const int writes = glass.writeCount();
  glass.set(12, GlassClarity::regular);
  EXPECT_EQ(glass.writeCount(), writes);
  glass.set(0, GlassClarity::regular);
  EXPECT_EQ(glass.writeCount(), writes + 1);
  glass.resize(60, 40);
  setWidgetAppearance(&glass, Appearance::light);
  auto paint = [&glass] {
    QImage img(glass.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    glass.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  const QImage img = paint();
  // Square corners: the corner pixel is covered by the material.
  EXPECT_GT(img.pixelColor(0, 0).alpha(), 100);
  glass.set(16, GlassClarity::regular);
  const QImage rounded = paint();
  EXPECT_EQ(rounded.pixelColor(0, 0).alpha(), 0);
}
