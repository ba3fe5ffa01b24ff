#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleKit/design/ColumnRow.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

TEST(ColumnRow, LayoutCentresTheTextAndInsetsThePill) {
  const ColumnRowStyle defaults;
  EXPECT_EQ(defaults.height, 44);
  EXPECT_EQ(defaults.titleSize, 13.5);
  const struct {
    QSizeF well;
    std::optional<double> subtitle;
    double textX, titleTop;
  } cases[] = {
      {{32, 32}, std::nullopt, 6 + 32 + 12, 22 - 8},
      {{32, 32}, 15.0, 50, 22 - 16},
      {{}, std::nullopt, 6, 14},
  };
  for (const auto& c : cases) {
    const ColumnRowLayout l = columnRowLayout(300, c.well, 16, c.subtitle, defaults);
    EXPECT_EQ(l.title.left(), c.textX);
    EXPECT_EQ(l.title.top(), c.titleTop);
    EXPECT_EQ(l.title.right(), 300 - 12);
    EXPECT_EQ(l.subtitle.has_value(), c.subtitle.has_value());
    EXPECT_EQ(l.pill, QRectF(0, 2, 300, 40));
    EXPECT_EQ(l.well.center().y(), 22);
  }
  const ColumnRowLayout tall = columnRowLayout(200, {28, 28}, 16, std::nullopt, {60, 13.5, 10, 8});
  EXPECT_EQ(tall.well, QRectF(10, 16, 28, 28));
  EXPECT_EQ(tall.title.left(), 46);
  EXPECT_EQ(tall.pill.height(), 56);
}

TEST(ColumnRow, SelectedWinsOverHovering) {
  EXPECT_EQ(columnRowBackground(false, false), RowBackground::none);
  EXPECT_EQ(columnRowBackground(false, true), RowBackground::hover);
  EXPECT_EQ(columnRowBackground(true, false), RowBackground::selected);
  EXPECT_EQ(columnRowBackground(true, true), RowBackground::selected);
}

TEST(ColumnRow, AnyClickOnTheRowAsksToChooseAndSelectsNothingByItself) {
  test::designApplication();
  ColumnRow row(QStringLiteral("General"), QStringLiteral("Start and updates"), false,
                new RowWell(new WellSymbol(QStringLiteral("gearshape.fill"))));
  row.resize(300, 44);
  row.show();
  QSignalSpy chosen(&row, &ColumnRow::chosen);
  const QPoint points[] = {{40, 22}, {44, 22}, {280, 22}, {150, 1}, {150, 42}};
  for (const QPoint& pt : points) QTest::mouseClick(&row, Qt::LeftButton, {}, pt);
  EXPECT_EQ(chosen.count(), 5);
  EXPECT_FALSE(row.isSelected());
  // Outside the 16-point rounded corner nothing is chosen.
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(chosen.count(), 5);
  row.setFocus();
  QTest::keyClick(&row, Qt::Key_Return);
  EXPECT_EQ(chosen.count(), 6);

  QEnterEvent in(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&row, &in);
  EXPECT_EQ(row.background(), RowBackground::hover);
  row.setSelected(true);
  EXPECT_EQ(row.background(), RowBackground::selected);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&row);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_TRUE(a->state().selected);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("General"));
}

TEST(RowWell, CornerRatioAndSelectedPlate) {
  test::designApplication();
  RowWell square(nullptr);
  EXPECT_NEAR(square.cornerRadius(), 9.92, 1e-9);
  RowWell round(nullptr, false, 32, true);
  EXPECT_EQ(round.cornerRadius(), 16);
  // The selected plate is near-white, the rest plate the well token.
  RowWell plate(nullptr, true, 32);
  setWidgetAppearance(&plate, Appearance::dark);
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  plate.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_GT(img.pixelColor(16, 16).red(), 225);
  plate.setSelected(false);
  img.fill(Qt::black);
  plate.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_NEAR(img.pixelColor(16, 16).red(), 0.12 * 255, 2);
  EXPECT_EQ(img.pixelColor(0, 0).red(), 0);  // the rounded corner is empty
}

TEST(WellSymbol, TintWinsThenAccentWhenSelectedThenInk) {
  test::designApplication();
  AppearanceMonitor::shared().setOverride(Appearance::light);
  const QColor tint(200, 30, 60);
  EXPECT_EQ(WellSymbol(QStringLiteral("lock"), tint, true).colour(), tint);
  EXPECT_EQ(WellSymbol(QStringLiteral("lock"), tint, false).colour(), tint);
  EXPECT_EQ(WellSymbol(QStringLiteral("lock"), std::nullopt, true).colour(),
            House::accent().resolve(Appearance::light));
  EXPECT_EQ(WellSymbol(QStringLiteral("lock"), std::nullopt, false).colour(), House::ink().resolve(Appearance::light));
  AppearanceMonitor::shared().setOverride(std::nullopt);
}
