#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;
using K = SurfaceLayer::Kind;

namespace {

std::vector<K> kinds(const std::vector<SurfaceLayer>& layers) {
  std::vector<K> out;
  for (const auto& l : layers) out.push_back(l.kind);
  return out;
}

// Paints one glass on an opaque backdrop at 1x and returns the picture.
QImage glassOn(const QColor& backdrop, Appearance a, const QRectF& rect, bool shadow, HouseShape shape) {
  QImage img(200, 160, QImage::Format_ARGB32_Premultiplied);
  img.fill(backdrop);
  QPainter p(&img);
  HouseGlass::paint(p, shape, rect, shadow, a);
  return img;
}

}  // namespace

TEST(HouseGlass, LayersComeInOrderAndTheShadowIsOptional) {
  const QRectF r(20, 20, 200, 100);
  EXPECT_EQ(kinds(HouseGlass::layers(r, false, Appearance::light)),
            (std::vector<K>{K::frost, K::tint, K::body, K::highlight, K::rim, K::outerEdge}));
  const auto withShadow = HouseGlass::layers(r, true, Appearance::dark);
  ASSERT_EQ(withShadow.size(), 7u);
  EXPECT_EQ(withShadow[0].kind, K::dropShadow);
  // Narrower by 8 on each side, 30 lower, blurred 35.
  EXPECT_EQ(withShadow[0].rect, QRectF(28, 50, 184, 100));
  EXPECT_EQ(withShadow[0].rect.width(), r.width() - 16);
  EXPECT_EQ(withShadow[0].blurRadius, 35);
  EXPECT_EQ(withShadow[0].colour, House::glassShadow().resolve(Appearance::dark));
  const auto& edge = withShadow.back();
  EXPECT_EQ(edge.rect, r.adjusted(-0.5, -0.5, 0.5, 0.5));
  EXPECT_EQ(edge.lineWidth, 0.5);
  EXPECT_EQ(withShadow[5].lineWidth, 0.5);  // rim
  EXPECT_EQ(withShadow[4].lineWidth, 1);    // highlight
}

TEST(HouseGlass, TheTintDarkensOnlyInTheDarkAppearance) {
  const QColor backdrop(255, 255, 255);
  const QRectF r(40, 30, 120, 90);
  for (const Appearance a : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(a == Appearance::dark ? "dark" : "light");
    const QImage img = glassOn(backdrop, a, r, false, HouseShape::rounded(16));
    // Frost, tint, body over the backdrop, composed by hand.
    QColor expected = test::over(HouseFrost::fill(a), backdrop);
    expected = test::over(House::glassTint().resolve(a), expected);
    expected = test::over(House::glassFill().resolve(a), expected);
    EXPECT_LE(test::colourDistance(img.pixelColor(100, 75), expected), 2);
    if (a == Appearance::light) {
      // Without the tint the body is the same as frost then fill.
      const QColor noTint = test::over(House::glassFill().resolve(a), test::over(HouseFrost::fill(a), backdrop));
      EXPECT_LE(test::colourDistance(img.pixelColor(100, 75), noTint), 2);
    } else {
      const QColor noTint = test::over(House::glassFill().resolve(a), test::over(HouseFrost::fill(a), backdrop));
      EXPECT_GT(test::colourDistance(img.pixelColor(100, 75), noTint), 6);
    }
  }
}

TEST(HouseGlass, TheRimLiesInsideTheShapeAndTheEdgeHairlineOutside) {
  const QColor backdrop(128, 128, 128);
  const QRectF r(40, 30, 120, 90);
  const QImage img = glassOn(backdrop, Appearance::dark, r, false, HouseShape::rounded(16));
  const int y = 75;
  // Column 40 is the first inside the shape: the rim (white 0.16) brightens it over the body.
  const QColor inside = img.pixelColor(40, y);
  const QColor body = img.pixelColor(48, y);
  EXPECT_GT(inside.red(), body.red() + 10);
  // Column 39 is outside: only the black 0.40 hairline, at half coverage, over the backdrop.
  const QColor outside = img.pixelColor(39, y);
  EXPECT_LT(outside.red(), backdrop.red() - 20);
  EXPECT_GT(outside.red(), backdrop.red() - 80);
  // Two pixels out nothing is drawn.
  EXPECT_EQ(img.pixelColor(37, y), backdrop);
}

TEST(HouseGlass, TheShadowFallsBelowAndIsRenderedOncePerSizeAndColour) {
  const QColor backdrop(255, 255, 255);
  const QRectF r(40, 10, 120, 60);
  const int before = shadowRenderCount();
  const QImage with = glassOn(backdrop, Appearance::light, r, true, HouseShape::rounded(16));
  const QImage without = glassOn(backdrop, Appearance::light, r, false, HouseShape::rounded(16));
  // Below the glass (y 70..100) the shadow darkens the backdrop; without it nothing is there.
  EXPECT_LT(with.pixelColor(100, 85).blue(), 245);
  EXPECT_EQ(without.pixelColor(100, 85), backdrop);
  const int rendered = shadowRenderCount() - before;
  glassOn(backdrop, Appearance::light, r, true, HouseShape::rounded(16));
  glassOn(backdrop, Appearance::light, r.translated(5, 5), true, HouseShape::rounded(16));
  EXPECT_EQ(shadowRenderCount() - before, rendered);
  glassOn(backdrop, Appearance::dark, r, true, HouseShape::rounded(16));
  EXPECT_EQ(shadowRenderCount() - before, rendered + 1);
}

TEST(HouseModule, PlateColourFollowsPressedThenHovering) {
  const struct {
    bool hovering, pressed;
    const DynamicColour& expected;
  } cases[] = {
      {false, false, House::moduleFill()},
      {true, false, House::moduleHover()},
      {false, true, House::modulePressed()},
      {true, true, House::modulePressed()},
  };
  for (const auto& c : cases)
    for (const Appearance a : {Appearance::light, Appearance::dark})
      EXPECT_EQ(HouseModule::plateColour(c.hovering, c.pressed, a), c.expected.resolve(a)) << c.hovering << c.pressed;
}

TEST(HouseModule, UnliftedKeepsTheLayoutWithAClearShadow) {
  const QRectF r(0, 0, 100, 40);
  const auto lifted = HouseModule::layers(r, false, false, true, Appearance::light);
  const auto flat = HouseModule::layers(r, false, false, false, Appearance::light);
  EXPECT_EQ(kinds(lifted), (std::vector<K>{K::plate, K::highlight, K::border}));
  EXPECT_EQ(kinds(flat), kinds(lifted));
  EXPECT_EQ(lifted[0].shadowColour, House::moduleShadow().resolve(Appearance::light));
  EXPECT_EQ(flat[0].shadowColour.alpha(), 0);
  EXPECT_EQ(flat[0].blurRadius, lifted[0].blurRadius);
  EXPECT_EQ(flat[0].shadowOffset, QPointF(0, 6));
  EXPECT_EQ(flat[2].lineWidth, 0.5);
  EXPECT_EQ(flat[2].colour, House::moduleStroke().resolve(Appearance::light));
}

TEST(TopEdgeHighlight, BrightAlongTheTopNothingDownTheSides) {
  QImage img(200, 80, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  {
    QPainter p(&img);
    TopEdgeHighlight::paint(p, HouseShape::capsule(), QRectF(20, 10, 160, 60), Qt::white);
  }
  EXPECT_GT(img.pixelColor(100, 10).red(), 150);  // the top edge, inside the shape
  EXPECT_EQ(img.pixelColor(100, 69).red(), 0);    // the bottom edge: faded out long before
  EXPECT_EQ(img.pixelColor(20, 40).red(), 0);     // halfway down the left end
  EXPECT_EQ(img.pixelColor(100, 9).red(), 0);     // never outside
}

TEST(SurfaceView, ClicksPassThroughToWhatLiesBeneath) {
  test::designApplication();
  QWidget window;
  window.resize(200, 100);
  auto* button = new QPushButton(QStringLiteral("Under"), &window);
  button->setGeometry(20, 20, 160, 60);
  auto* highlight = new SurfaceView(SurfaceView::Kind::highlight, HouseShape::capsule(), &window);
  highlight->setGeometry(window.rect());
  highlight->raise();
  window.show();
  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(100, 50));
  // The click lands on the window at that point; the topmost child that takes mouse events gets it.
  QWidget* target = window.childAt(100, 50);
  EXPECT_EQ(target, button);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

TEST(SurfaceView, GrabbedGlassDrawsTheDarkTintOnlyWhenPinnedDark) {
  test::designApplication();
  QWidget backdrop;
  backdrop.setAutoFillBackground(true);
  QPalette pal = backdrop.palette();
  pal.setColor(QPalette::Window, Qt::white);
  backdrop.setPalette(pal);
  backdrop.resize(160, 120);
  auto* glass = new SurfaceView(SurfaceView::Kind::glass, HouseShape::rounded(20), &backdrop);
  glass->setShadow(false);
  glass->setGeometry(backdrop.rect());
  glass->setSurfaceMargins(QMarginsF(10, 10, 10, 10));
  setWidgetAppearance(&backdrop, Appearance::light);
  const QColor light = backdrop.grab().toImage().pixelColor(80, 60);
  setWidgetAppearance(&backdrop, Appearance::dark);
  const QColor dark = backdrop.grab().toImage().pixelColor(80, 60);
  QColor expectedDark = test::over(HouseFrost::fill(Appearance::dark), QColor(Qt::white));
  expectedDark = test::over(House::glassTint().resolve(Appearance::dark), expectedDark);
  expectedDark = test::over(House::glassFill().resolve(Appearance::dark), expectedDark);
  EXPECT_LE(test::colourDistance(dark, expectedDark), 2);
  EXPECT_GT(light.lightness(), 200);
}
