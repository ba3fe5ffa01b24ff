#include <gtest/gtest.h>

#include <QPainter>

#include "QuorvaleKit/design/QuorvaleMark.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

// Rows and columns that hold any ink.
QRect inkBounds(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 8) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

TEST(QuorvaleMark, ImageSizesForAHeightOrAWidth) {
  const struct {
    bool byHeight;
    double given;
    QSizeF size;
    double glyphHeight;
  } cases[] = {
      {true, 22, {20, 22}, 9.5},       {true, 10, {12, 10}, 5.2},       {true, 100, {20, 100}, 9.5},
      {false, 25.6, {25.6, 15}, 14.3}, {false, 51.2, {51.2, 29}, 28.6},
  };
  for (const auto& c : cases) {
    const auto g = c.byHeight ? QuorvaleMark::geometryForHeight(c.given) : QuorvaleMark::geometryForWidth(c.given);
    EXPECT_NEAR(g.size.width(), c.size.width(), 1e-9) << c.given;
    EXPECT_NEAR(g.size.height(), c.size.height(), 1e-9) << c.given;
    EXPECT_NEAR(g.scale * QuorvaleMark::glyph().bounds.height(), c.glyphHeight, 1e-9) << c.given;
  }
  EXPECT_EQ(QuorvaleMark::glyph().bounds, QRectF(2.2, 10.7, 25.6, 14.3));
  EXPECT_EQ(QuorvaleMark::glyph().name, QStringLiteral("Quorvale"));
}

TEST(QuorvaleMark, TheImageHoldsTheMarkCentredAtTheGlyphHeight) {
  const QImage img = QuorvaleMark::image(22, 4);
  EXPECT_EQ(img.size(), QSize(80, 88));
  EXPECT_EQ(img.deviceIndependentSize(), QSizeF(20, 22));
  EXPECT_EQ(img.text(QStringLiteral("Description")), QStringLiteral("Quorvale"));
  const QRect ink = inkBounds(img);
  // 9.5 pt at 4x is 38 pixels (the round caps reach the bounds exactly).
  EXPECT_NEAR(ink.height(), 38, 3);
  EXPECT_NEAR(ink.top(), img.height() - 1 - ink.bottom(), 2);
  EXPECT_NEAR(ink.left(), img.width() - 1 - ink.right(), 2);
}

TEST(QuorvaleMark, TheLowerWaveIsLighterThanTheUpper) {
  const QImage img = QuorvaleMark::imageForWidth(25.6, 4);
  EXPECT_EQ(img.size(), QSize(103, 60));
  int upper = 0, lower = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      (y < img.height() / 2 ? upper : lower) = std::max(y < img.height() / 2 ? upper : lower, qAlpha(img.pixel(x, y)));
  EXPECT_EQ(upper, 255);
  EXPECT_NEAR(lower, 153, 3);  // black at 0.6
  // Tinting keeps the alpha and takes the colour.
  const QImage white = QuorvaleMark::tinted(img, Qt::white);
  EXPECT_EQ(white.text(QStringLiteral("Description")), QStringLiteral("Quorvale"));
  const QPoint somewhere = inkBounds(img).center();
  EXPECT_EQ(qAlpha(white.pixel(somewhere)), qAlpha(img.pixel(somewhere)));
}

TEST(QuorvaleMark, RenderingWithoutAnActivePainterDrawsNothing) {
  EXPECT_FALSE(QuorvaleMark::glyph().render(nullptr, QRectF(0, 0, 20, 20), 1));
  QPainter idle;
  EXPECT_FALSE(QuorvaleMark::glyph().render(&idle, QRectF(0, 0, 20, 20), 1));
}

TEST(QuorvaleMark, TheRuleIsDrawnInTheSecondaryInkAndLeavesThePrimary) {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  QuorvaleMark::drawRule(p, 16);
  EXPECT_EQ(p.pen().color(), QuorvaleMark::primaryInk());
  p.end();
  EXPECT_NEAR(qAlpha(img.pixel(15, 16)), 153, 3);
  EXPECT_EQ(qAlpha(img.pixel(2, 16)), 0);
}
