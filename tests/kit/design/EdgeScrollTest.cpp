#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "QuorvaleKit/design/EdgeScroll.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

using Stops = std::vector<std::pair<double, double>>;

// Records what the blur asks of a backdrop facility.
struct BackdropLog {
  bool backdrop = true;
  bool filterAvailable = true;
  int filtersMade = 0;
  int installs = 0;
  std::vector<double> radii;
  std::vector<double> scales;
  std::optional<QImage> mask;
  bool normalize = false;
  QRectF frame;
};

class RecordingBackdrop final : public SoftEdgeBlurBackend {
 public:
  explicit RecordingBackdrop(BackdropLog& log) : log_(log) {}
  bool makeBackdrop() override { return log_.backdrop; }
  bool makeFilter() override {
    if (log_.filterAvailable) ++log_.filtersMade;
    return log_.filterAvailable;
  }
  void setFilterRadius(double r) override { log_.radii.push_back(r); }
  void setFilterMask(const std::optional<QImage>& m) override { log_.mask = m; }
  void setFilterNormalizeEdges(bool n) override { log_.normalize = n; }
  void installFilter() override {
    ++log_.installs;
    installed_ = true;
  }
  bool hasFilter() const override { return installed_; }
  void setScale(double s) override { log_.scales.push_back(s); }
  void setFrame(const QRectF& f) override { log_.frame = f; }

 private:
  BackdropLog& log_;
  bool installed_ = false;
};

class SolidBlock final : public QWidget {
 public:
  SolidBlock(int height, QColor colour) : colour_(colour) { setFixedHeight(height); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QColor colour_;
};

}  // namespace

TEST(EdgeScroll, MaskStopsFadeUnderTheBarAndAlongTheBottom) {
  const struct {
    double height, bar;
    Stops stops;
  } cases[] = {
      {400, 44, {{0, 0.3}, {0.11, 1}, {0.96, 1}, {1, 0.3}}},
      {400, 0, {{0, 1}, {0.96, 1}, {1, 0.3}}},
      {200, 100, {{0, 0.3}, {0.5, 1}, {0.92, 1}, {1, 0.3}}},
      {50, 44, {{0, 0.3}, {0.88, 1}, {1, 0.3}}},  // too short for both: the bar's fade wins
      {0, 44, {}},
  };
  for (const auto& c : cases) {
    const Stops got = edgeScrollMaskStops(c.height, c.bar);
    ASSERT_EQ(got.size(), c.stops.size()) << c.height << " " << c.bar;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.stops[i].first, 1e-9) << c.height << " " << c.bar << " stop " << i;
      EXPECT_NEAR(got[i].second, c.stops[i].second, 1e-9) << c.height << " " << c.bar << " stop " << i;
    }
  }
}

TEST(EdgeScroll, LayoutPlacesContentBelowTheBarAndSpillsSideways) {
  const EdgeScrollLayout l = edgeScrollLayout(QSizeF(448, 400), 44, 8);
  EXPECT_EQ(l.viewport, QRectF(0, 0, 448, 400));
  EXPECT_EQ(l.contentTop, 44);
  EXPECT_EQ(l.contentBottom, 16);
  EXPECT_EQ(l.contentWidth, 400);
  EXPECT_EQ(l.bar, QRectF(24, 0, 400, 44));
  EXPECT_EQ(l.indicator, QRectF(416, 44, 8, 356));
  EXPECT_EQ(l.topBlur, QRectF(0, 0, 448, 44));
  EXPECT_EQ(l.bottomBlur, QRectF(0, 384, 448, 16));
  const EdgeScrollLayout hidden = edgeScrollLayout(QSizeF(448, 400), 0, 0);
  EXPECT_TRUE(hidden.indicator.isNull());
  EXPECT_EQ(hidden.topBlur.height(), 0);
}

TEST(SoftEdgeBlur, TheMaskRunsFromOpaqueAtItsEdgeToClear) {
  const QImage top = softEdgeMask(VerticalEdge::top);
  const QImage bottom = softEdgeMask(VerticalEdge::bottom);
  ASSERT_EQ(top.size(), QSize(1, 64));
  EXPECT_EQ(top.format(), QImage::Format_Alpha8);
  EXPECT_EQ(top.constScanLine(0)[0], 255);
  EXPECT_EQ(top.constScanLine(63)[0], 0);
  EXPECT_EQ(bottom.constScanLine(0)[0], 0);
  EXPECT_EQ(bottom.constScanLine(63)[0], 255);
  for (int row = 1; row < 64; ++row) EXPECT_LE(top.constScanLine(row)[0], top.constScanLine(row - 1)[0]);
}

TEST(SoftEdgeBlur, TheFilterIsBuiltOnceAndRebuiltOnlyForANewEdgeOrRadius) {
  BackdropLog log;
  SoftEdgeBlurState blur(std::make_unique<RecordingBackdrop>(log));
  blur.update(VerticalEdge::top, 10, std::nullopt);
  EXPECT_EQ(log.installs, 1);
  EXPECT_EQ(log.radii, std::vector<double>{10});
  EXPECT_EQ(log.scales, std::vector<double>{2});  // not in a window yet
  EXPECT_TRUE(log.normalize);
  ASSERT_TRUE(log.mask);
  EXPECT_EQ(*log.mask, softEdgeMask(VerticalEdge::top));
  blur.update(VerticalEdge::top, 10, 1.0);
  EXPECT_EQ(log.installs, 1);
  blur.update(VerticalEdge::top, 6, 1.0);
  EXPECT_EQ(log.installs, 2);
  EXPECT_EQ(log.scales.back(), 1.0);
  blur.update(VerticalEdge::bottom, 6, 1.0);
  EXPECT_EQ(log.installs, 3);
  EXPECT_EQ(*log.mask, softEdgeMask(VerticalEdge::bottom));
  // A new screen changes the scale only.
  blur.backingChanged(1.5);
  EXPECT_EQ(log.installs, 3);
  EXPECT_EQ(log.scales.back(), 1.5);
  blur.layout(QRectF(0, 0, 300, 44));
  EXPECT_EQ(log.frame, QRectF(0, 0, 300, 44));
}

TEST(SoftEdgeBlur, AMissingFilterIsRetriedAndAMissingBackdropDoesNothing) {
  BackdropLog log;
  log.filterAvailable = false;
  SoftEdgeBlurState blur(std::make_unique<RecordingBackdrop>(log));
  blur.update(VerticalEdge::top, 10, std::nullopt);
  blur.update(VerticalEdge::top, 10, std::nullopt);
  EXPECT_EQ(log.installs, 0);
  log.filterAvailable = true;
  blur.update(VerticalEdge::top, 10, std::nullopt);
  EXPECT_EQ(log.installs, 1);

  BackdropLog none;
  none.backdrop = false;
  SoftEdgeBlurState absent(std::make_unique<RecordingBackdrop>(none));
  absent.update(VerticalEdge::bottom, 6, 2.0);
  absent.layout(QRectF(0, 0, 10, 10));
  absent.backingChanged(2.0);
  EXPECT_FALSE(absent.hasBackdrop());
  EXPECT_EQ(none.filtersMade, 0);
  EXPECT_TRUE(none.scales.empty());
  EXPECT_TRUE(none.frame.isNull());
}

TEST(EdgeScroll, MeasuresItsBarAndStartsTheContentBelowIt) {
  test::designApplication();
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 10; ++i) layout->addWidget(new SolidBlock(50, Qt::white));
  auto* bar = new SolidBlock(44, Qt::red);
  EdgeScroll scroll(content, bar, true);
  scroll.resize(448, 300);
  scroll.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(scroll.barHeight(), 44);
  EXPECT_EQ(content->mapTo(&scroll, QPoint(0, 0)), QPoint(24, 44));
  EXPECT_EQ(bar->geometry(), QRect(24, 0, 400, 44));
  // 500 of content plus 44 and 16 of margins in a 300-high view.
  EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 500 + 44 + 16 - 300);
  scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
  // Scrolled to the end, the content ends 16 above the bottom edge.
  EXPECT_EQ(content->mapTo(&scroll, QPoint(0, content->height())).y(), 300 - 16);
  // A taller bar moves the content down.
  bar->setFixedHeight(60);
  QCoreApplication::processEvents();
  EXPECT_EQ(scroll.barHeight(), 60);
  scroll.verticalScrollBar()->setValue(0);
  EXPECT_EQ(content->mapTo(&scroll, QPoint(0, 0)).y(), 60);
}

TEST(EdgeScroll, TheBarTakesItsOwnClicksAndTheBlurStripsLetClicksThrough) {
  test::designApplication();
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bottomButton = new QPushButton(QStringLiteral("Row"));
  bottomButton->setFixedHeight(400);
  layout->addWidget(bottomButton);
  auto* barButton = new QPushButton(QStringLiteral("Bar"));
  barButton->setFixedHeight(40);
  EdgeScroll scroll(content, barButton, false);
  scroll.resize(300, 300);
  scroll.show();
  QCoreApplication::processEvents();
  QSignalSpy barClicks(barButton, &QPushButton::clicked);
  QTest::mouseClick(scroll.childAt(150, 20), Qt::LeftButton);
  EXPECT_EQ(scroll.childAt(150, 20), barButton);
  EXPECT_EQ(barClicks.count(), 1);
  // The bottom blur strip (the last 16 pixels) is not what a click finds: the row beneath is.
  EXPECT_EQ(scroll.childAt(150, 292), bottomButton);
  QSignalSpy rowClicks(bottomButton, &QPushButton::clicked);
  QTest::mouseClick(bottomButton, Qt::LeftButton, {}, bottomButton->mapFrom(&scroll, QPoint(150, 292)));
  EXPECT_EQ(rowClicks.count(), 1);
}

TEST(EdgeScroll, ContentFadesToThirtyPercentAtTheEdges) {
  test::designApplication();
  QWidget backdrop;
  backdrop.setAutoFillBackground(true);
  QPalette pal = backdrop.palette();
  pal.setColor(QPalette::Window, Qt::black);
  backdrop.setPalette(pal);
  backdrop.resize(300, 300);
  auto* content = new SolidBlock(1000, Qt::white);
  auto* scroll = new EdgeScroll(content, new SolidBlock(0, Qt::red), false, &backdrop);
  scroll->setGeometry(backdrop.rect());
  backdrop.show();
  QCoreApplication::processEvents();
  scroll->verticalScrollBar()->setValue(200);
  const QImage img = backdrop.grab().toImage();
  EXPECT_NEAR(img.pixelColor(150, 150).red(), 255, 2);
  EXPECT_NEAR(img.pixelColor(150, 299).red(), 0.3 * 255, 12);
  // With no bar there is no top fade.
  EXPECT_NEAR(img.pixelColor(150, 0).red(), 255, 2);
}
