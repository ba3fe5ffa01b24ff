#include <gtest/gtest.h>

#include "QuorvaleKit/windows/MenuBarIcon.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

struct Ink {
  int pixels = 0;     // pixels with any ink
  int offColour = 0;  // inked pixels whose colour is not the ink's
  bool edgeClear = true;
};

Ink inkOf(const QImage& image, const QColor& ink, int border) {
  Ink result;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QColor c = argb.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      ++result.pixels;
      if (c.alpha() > 64 &&
          test::colourDistance(QColor(c.red(), c.green(), c.blue()), QColor(ink.red(), ink.green(), ink.blue())) > 8) {
        ++result.offColour;
      }
      const bool onBorder = x < border || y < border || x >= argb.width() - border || y >= argb.height() - border;
      if (onBorder) result.edgeClear = false;
    }
  }
  return result;
}

TEST(MenuBarSymbolImage, EverySizeIsInkedInThePanelsOneColour) {
  test::designApplication();
  for (const Appearance panel : {Appearance::light, Appearance::dark}) {
    for (const int size : kMenuBarIconSizes) {
      SCOPED_TRACE(testing::Message() << (panel == Appearance::dark ? "dark " : "light ") << size);
      const QImage image = menuBarSymbolImage(QStringLiteral("lock.open"), size, panel);
      EXPECT_EQ(image.size(), QSize(size, size));
      const Ink ink = inkOf(image, menuBarInk(panel), size / 16);
      // A symbol covers a fair share of the square but never fills it.
      EXPECT_GT(ink.pixels, size * size / 20);
      EXPECT_LT(ink.pixels, size * size * 3 / 4);
      EXPECT_EQ(ink.offColour, 0);
      EXPECT_TRUE(ink.edgeClear);
    }
  }
}

TEST(MenuBarSymbolImage, InkReadsOnItsPanel) {
  // Dark ink on a light panel, light ink on a dark one, each well apart from its panel.
  EXPECT_LT(menuBarInk(Appearance::light).lightness(), 60);
  EXPECT_GT(menuBarInk(Appearance::dark).lightness(), 200);
}

TEST(MenuBarSymbolImage, TemplateKeepsTheMaskAndTakesTheInk) {
  test::designApplication();
  QImage mask(8, 8, QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  mask.setPixelColor(2, 3, QColor(200, 20, 20, 255));
  mask.setPixelColor(5, 5, QColor(20, 200, 20, 128));
  for (const Appearance panel : {Appearance::light, Appearance::dark}) {
    const QImage t = menuBarTemplateImage(mask, panel).convertToFormat(QImage::Format_ARGB32);
    const QColor ink = menuBarInk(panel);
    const QColor solid = t.pixelColor(2, 3);
    EXPECT_EQ(solid.alpha(), ink.alpha());
    EXPECT_LE(test::colourDistance(QColor(solid.rgb()), QColor(ink.rgb())), 2);
    EXPECT_NEAR(t.pixelColor(5, 5).alpha(), ink.alpha() * 128 / 255, 2);
    EXPECT_EQ(t.pixelColor(0, 0).alpha(), 0);
  }
}

TEST(MenuBarSymbolImage, IconCarriesEveryTraySize) {
  test::designApplication();
  const QIcon icon = menuBarSymbolIcon(QStringLiteral("lock.open"), Appearance::dark);
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : kMenuBarIconSizes) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

}  // namespace
}  // namespace quorvale
