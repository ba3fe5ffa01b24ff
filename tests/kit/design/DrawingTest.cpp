// Shapes, blur, fonts, symbols, plain labels and the dawn artwork.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QRegularExpression>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/PlainLabel.h"
#include "QuorvaleKit/design/QuorvaleDawn.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "tests/kit/design/DesignTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace quorvale;

TEST(HouseShape, InsettingShrinksTheRadiusWithTheRectangle) {
  const QRectF r(0, 0, 100, 40);
  const HouseShape rounded = HouseShape::rounded(10);
  EXPECT_EQ(rounded.insetPath(r, 2).boundingRect(), QRectF(2, 2, 96, 36));
  EXPECT_EQ(rounded.insetPath(r, -0.5).boundingRect(), QRectF(-0.5, -0.5, 101, 41));
  EXPECT_EQ(HouseShape::capsule().radiusIn(r), 20);
  EXPECT_EQ(rounded.radiusIn(QRectF(0, 0, 10, 10)), 5);
  // A capsule's ends are round: a point near the corner is outside, the end's middle inside.
  const QPainterPath capsule = HouseShape::capsule().path(r);
  EXPECT_FALSE(capsule.contains(QPointF(2, 2)));
  EXPECT_TRUE(capsule.contains(QPointF(1, 20)));
  // A radius of zero is a plain rectangle.
  EXPECT_TRUE(HouseShape::rounded(0).path(r).contains(QPointF(0.2, 0.2)));
  const QPainterPath corner = rounded.path(r);
  EXPECT_FALSE(corner.contains(QPointF(1, 1)));
  EXPECT_TRUE(corner.contains(QPointF(50, 1)));
}

TEST(HouseShape, BlurSpreadsAlphaAndKeepsItsMass) {
  QImage alpha(60, 60, QImage::Format_Alpha8);
  alpha.fill(0);
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 40; ++x) alpha.scanLine(y)[x] = 255;
  auto mass = [](const QImage& img) {
    long total = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) total += img.constScanLine(y)[x];
    return total;
  };
  const long before = mass(alpha);
  blurAlpha(alpha, 4);
  EXPECT_NEAR(static_cast<double>(mass(alpha)), static_cast<double>(before), before * 0.02);
  EXPECT_GT(alpha.constScanLine(30)[16], 0);    // spread outwards
  EXPECT_LT(alpha.constScanLine(30)[21], 255);  // softened inside the edge
  EXPECT_GE(alpha.constScanLine(30)[30], 250);  // the middle stays about solid
}

TEST(HouseShape, AnOutlineShadowIsRenderedOncePerFormWhereverItLies) {
  // A body hanging between two flared shoulders: no rounded rectangle describes it.
  QPainterPath flared;
  flared.moveTo(0, 0);
  flared.quadTo(10, 0, 10, 10);
  flared.lineTo(10, 40);
  flared.lineTo(70, 40);
  flared.lineTo(70, 10);
  flared.quadTo(70, 0, 80, 0);
  flared.closeSubpath();
  QImage canvas(280, 120, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  const int before = shadowRenderCount();
  {
    QPainter p(&canvas);
    drawShadow(p, flared.translated(20, 30), 10, Qt::black);
    drawShadow(p, flared.translated(160, 40), 10, Qt::black);
  }
  EXPECT_EQ(shadowRenderCount() - before, 1);
  // Each shadow lies under its own outline: dark inside the body, fading out a blur away.
  EXPECT_LT(canvas.pixelColor(20 + 40, 30 + 25).red(), 60);
  EXPECT_EQ(canvas.pixelColor(160 + 40, 40 + 25), canvas.pixelColor(20 + 40, 30 + 25));
  EXPECT_GT(canvas.pixelColor(20 + 40, 30 + 47).red(), canvas.pixelColor(20 + 40, 30 + 25).red());
  EXPECT_EQ(canvas.pixelColor(140, 60), QColor(Qt::white));
  EXPECT_EQ(canvas.pixelColor(60, 5), QColor(Qt::white));
  {
    // Another blur or colour is another image.
    QPainter p(&canvas);
    drawShadow(p, flared, 6, Qt::black);
    drawShadow(p, flared, 10, QColor(0, 0, 0, 128));
  }
  EXPECT_EQ(shadowRenderCount() - before, 3);
}

TEST(HouseFont, InterInLogicalPixelsFromRegularToHeavy) {
  test::designApplication();
  QUORVALE_REQUIRE(HouseFont::ensureLoaded(), "Inter (fonts-inter)");
  EXPECT_EQ(HouseFont::family(), QStringLiteral("Inter"));
  const QFont f = HouseFont::font(13, HouseWeight::semibold);
  EXPECT_EQ(f.pixelSize(), 13);
  EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Inter"));
  const struct {
    HouseWeight weight;
    QFont::Weight qt;
  } weights[] = {{HouseWeight::regular, QFont::Normal},
                 {HouseWeight::medium, QFont::Medium},
                 {HouseWeight::semibold, QFont::DemiBold},
                 {HouseWeight::bold, QFont::Bold},
                 {HouseWeight::heavy, QFont::ExtraBold}};
  int lastWidth = 0;
  for (const auto& w : weights) {
    EXPECT_EQ(HouseFont::font(20, w.weight).weight(), w.qt);
    // Heavier faces set wider.
    const int width =
        QFontMetrics(HouseFont::font(20, w.weight)).horizontalAdvance(QStringLiteral("Unlock with a look"));
    EXPECT_GE(width, lastWidth);
    lastWidth = width;
  }
}

TEST(Symbols, EveryNameTheWindowsUseIsDrawnAndUnknownNamesGetTheFallback) {
  const char* used[] = {"checkmark",
                        "checkmark.circle.fill",
                        "xmark.circle.fill",
                        "chevron.right",
                        "chevron.left",
                        "chevron.up.chevron.down",
                        "arrow.up",
                        "arrow.counterclockwise",
                        "magnifyingglass",
                        "lock",
                        "lock.open",
                        "lock.shield",
                        "lock.shield.fill",
                        "key",
                        "key.fill",
                        "camera",
                        "camera.fill",
                        "exclamationmark",
                        "exclamationmark.shield",
                        "exclamationmark.triangle",
                        "info.circle",
                        "person.crop.circle",
                        "person.crop.circle.fill",
                        "person.crop.circle.badge.plus",
                        "gearshape",
                        "gearshape.fill",
                        "hammer.fill",
                        "hand.wave",
                        "touchid",
                        "switch.2",
                        "character.cursor.ibeam",
                        "space",
                        "accessibility"};
  const QPainterPath fallback = Symbols::outline(QStringLiteral("no.such.symbol"));
  ASSERT_FALSE(fallback.isEmpty());
  for (const char* name : used) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Symbols::contains(QString::fromLatin1(name)));
    const QPainterPath path = Symbols::outline(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QRectF(0, 0, 24, 24).adjusted(-1.5, -1.5, 1.5, 1.5).contains(path.boundingRect()));
    EXPECT_NE(path, fallback);
  }
  EXPECT_EQ(Symbols::outline(QStringLiteral("another.unknown")), fallback);
}

TEST(Symbols, DrawsInTheGivenColourInsideTheBox) {
  QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    Symbols::draw(p, QStringLiteral("checkmark.circle.fill"), QRectF(8, 8, 24, 24), QColor(255, 0, 0));
  }
  EXPECT_EQ(img.pixelColor(10, 20).red(), 255);  // the disc
  EXPECT_EQ(img.pixelColor(10, 20).green(), 0);
  EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0);  // outside the box
}

TEST(PlainLabel, ShowsMarkupAsTheTextItIs) {
  test::designApplication();
  const QString text = QStringLiteral("<b>bold</b> &amp; <a href=\"x\">link</a>");
  PlainLabel label(text);
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), text);
  label.setFont(HouseFont::font(13));
  // Laid out as the literal characters, tags included.
  const QFontMetrics fm(label.font());
  EXPECT_NEAR(label.sizeHint().width(), fm.horizontalAdvance(text), 2);
  EXPECT_GT(label.sizeHint().width(), fm.horizontalAdvance(QStringLiteral("bold & link")) + 40);
}

TEST(QuorvaleDawn, TheArtworkIsPresentAtItsSizeAndDecodedOnce) {
  test::designApplication();
  const DawnImage* dawn = QuorvaleDawn::image();
  ASSERT_NE(dawn, nullptr);
  EXPECT_EQ(dawn->size(), QSizeF(2560, 1664));
  EXPECT_EQ(QuorvaleDawn::image(), dawn);
  const QImage small = dawn->render(QSize(160, 104));
  // Night sky above, a warm horizon below.
  EXPECT_LT(small.pixelColor(80, 2).lightness(), small.pixelColor(20, 72).lightness());
  EXPECT_EQ(small.pixelColor(80, 2).alpha(), 255);
  EXPECT_EQ(DawnImage::fromDocument("<svg this is not"), nullptr);
  EXPECT_EQ(DawnImage::fromDocument(QByteArray()), nullptr);
}

TEST(QuorvaleDawn, TheDocumentHoldsStarsFiveHillsAndMist) {
  const QString doc = QString::fromUtf8(QuorvaleDawn::document());
  EXPECT_TRUE(doc.contains(R"(viewBox="0 0 2560 1664" preserveAspectRatio="xMidYMid slice")"));
  // Every star is two half-circle arcs.
  EXPECT_EQ(doc.count(QRegularExpression(R"(a[0-9.]+ [0-9.]+ 0 1 0 [0-9.]+ 0)")), 70);
  EXPECT_EQ(doc.count(QRegularExpression(R"(a[0-9.]+ [0-9.]+ 0 1 0 -[0-9.]+ 0)")), 70);
  for (int hill = 0; hill < 5; ++hill) EXPECT_TRUE(doc.contains(QStringLiteral("fill=\"url(#hill-%1)\"").arg(hill)));
  EXPECT_EQ(doc.count(QStringLiteral("fill=\"url(#mist)\"")), 4);
  // Paint order: sky, stars, glow, then hills and mist alternating from the far hill to the near one.
  const auto at = [&](const QString& s) { return doc.indexOf(s); };
  EXPECT_LT(at("url(#sky)\"/>"), at("fill=\"#fff\""));
  EXPECT_LT(at("fill=\"#fff\""), at("url(#sun)\"/>"));
  EXPECT_LT(at("url(#sun)\"/>"), at("url(#hill-0)\" d"));
  EXPECT_LT(at("url(#hill-3)\" d"), doc.lastIndexOf("url(#mist)"));
  EXPECT_LT(doc.lastIndexOf("url(#mist)"), at("url(#hill-4)\" d"));

  test::designApplication();
  const QImage small = QuorvaleDawn::image()->render(QSize(256, 166));
  // The nearest hill is the darkest part of the picture; the glow lifts the sky low on the right.
  EXPECT_LT(small.pixelColor(128, 164).lightness(), small.pixelColor(128, 2).lightness());
  EXPECT_GT(small.pixelColor(164, 80).lightness(), small.pixelColor(20, 80).lightness());
}
