#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/windows/HouseSettings.h"
#include "QuorvaleKit/windows/HouseStepChrome.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

TEST(ColourTile, GeometryAndTheOffGrey) {
  const struct { double size, radius, symbol; } cases[] = {{30, 9, 14.4}, {44, 13.2, 21.12}};
  for (const auto& c : cases) {
    EXPECT_NEAR(ColourTileGeometry::cornerRadius(c.size), c.radius, 1e-9);
    EXPECT_NEAR(ColourTileGeometry::symbolSize(c.size), c.symbol, 1e-9);
  }
  test::designApplication();
  ColourTile tile(QStringLiteral("lock"), QColor(255, 59, 48), 30, false);
  EXPECT_EQ(tile.fill(Appearance::light), QColor(199, 199, 199));
  EXPECT_EQ(tile.fill(Appearance::dark), QColor(82, 82, 82));
  tile.setOn(true);
  EXPECT_EQ(tile.fill(Appearance::dark), QColor(255, 59, 48));
  EXPECT_TRUE(tile.accessibleName().isEmpty());
  EXPECT_TRUE(tile.testAttribute(Qt::WA_TransparentForMouseEvents));
  // Drawn: the tile's colour in the middle of an edge, the grey when off.
  const QImage on = tile.grab().toImage();
  EXPECT_LE(test::colourDistance(on.pixelColor(2, 15), QColor(255, 59, 48)), 3);
  tile.setOn(false);
  setWidgetAppearance(&tile, Appearance::light);
  EXPECT_LE(test::colourDistance(tile.grab().toImage().pixelColor(2, 15), QColor(199, 199, 199)), 3);
}

TEST(ChromeRows, BackgroundRule) {
  const struct {
    bool selected, hovering;
    RowBackground expected;
  } cases[] = {{false, false, RowBackground::none},
               {false, true, RowBackground::hover},
               {true, false, RowBackground::selected},
               {true, true, RowBackground::selected}};
  for (const auto& c : cases) EXPECT_EQ(columnRowBackground(c.selected, c.hovering), c.expected);
}

TEST(ColourSidebarItem, ClickAnywhereChoosesOnceAndNeverSelectsItself) {
  test::designApplication();
  ColourSidebarItem item(QStringLiteral("Faces"), QStringLiteral("person.crop.circle"), QColor(52, 120, 246), false);
  item.resize(220, 40);
  EXPECT_EQ(item.height(), 40);
  EXPECT_EQ(item.iconRect(), QRectF(6, 6, 28, 28));
  QSignalSpy chosen(&item, &ColourSidebarItem::chosen);
  QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(200, 20));  // the empty space after the title
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_FALSE(item.isSelected());
  // A selected row reads as selected to assistive tools.
  item.setSelected(true);
  EXPECT_EQ(item.accessibleDescription(), QStringLiteral("selected"));
  // A long title never grows the row.
  ColourSidebarItem longItem(QStringLiteral("A very long sidebar title that cannot fit on one line of this row"),
                             QStringLiteral("lock"), QColor(52, 120, 246), false);
  longItem.resize(180, 40);
  EXPECT_EQ(longItem.height(), 40);
}

TEST(SidebarStatusModule, DotSitsOverTheTileCornerAndTurnsGreen) {
  test::designApplication();
  ManualMotionClock clock;
  MotionTicker::shared().setClock(&clock);
  auto* tile = new ColourTile(QStringLiteral("camera.fill"), QColor(52, 199, 89), 30, true);
  SidebarStatusModule card(QStringLiteral("Camera"), QStringLiteral("Idle"), false, tile);
  card.resize(220, card.sizeHint().height());
  const QRect t = tile->geometry();
  EXPECT_EQ(card.dotRect(), QRectF(t.right() + 1 - 7, t.bottom() + 1 - 7, 10, 10));
  EXPECT_EQ(card.dotColour(Appearance::light), House::inkSecondary().resolve(Appearance::light));
  card.setOn(true);
  clock.advance(3);
  EXPECT_EQ(card.dotColour(Appearance::light), srgb(52, 199, 89));
  EXPECT_EQ(SidebarStatusModule::dotRing().light(), srgb(244, 246, 251));
  EXPECT_EQ(SidebarStatusModule::dotRing().dark(), srgb(43, 46, 58));
  card.setStatus(QStringLiteral("Looking"));
  EXPECT_EQ(card.accessibleName(), QStringLiteral("Camera, Looking"));
  MotionTicker::shared().setClock(nullptr);
}

TEST(ColourColumnRow, TheButtonChoosesButTheTrailingViewDoesNot) {
  test::designApplication();
  auto* trailing = new QPushButton(QStringLiteral("Edit"));
  ColourColumnRow row(QStringLiteral("lock"), QColor(255, 149, 0), QStringLiteral("Locker"),
                      QStringLiteral("Types into it"), false, false, trailing);
  row.resize(320, 50);
  row.show();
  QSignalSpy chosen(&row, &ColourColumnRow::chosen);
  QTest::mouseClick(row.button(), Qt::LeftButton, {}, QPoint(row.button()->width() - 3, 25));
  EXPECT_EQ(chosen.count(), 1);
  QTest::mouseClick(trailing, Qt::LeftButton);
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(row.height(), 50);
  // Off: a grey tile and the secondary ink; selected still tints with the colour.
  EXPECT_FALSE(row.tile()->isOn());
  EXPECT_EQ(row.titleColour(Appearance::light), House::inkSecondary().resolve(Appearance::light));
  row.setSelected(true);
  EXPECT_EQ(row.background(), RowBackground::selected);
  EXPECT_GT(trailing->geometry().left(), row.button()->geometry().right());
}

TEST(PageHead, GrowsForALongDetail) {
  test::designApplication();
  PageHead shortHead(QStringLiteral("lock"), QColor(52, 120, 246), QStringLiteral("Unlock"),
                     QStringLiteral("One line."));
  PageHead longHead(QStringLiteral("lock"), QColor(52, 120, 246), QStringLiteral("Unlock"),
                    QStringLiteral("Several sentences of detail. They wrap onto further lines instead of being cut. "
                                   "The head grows taller to show every one of them, whatever the width."));
  EXPECT_EQ(shortHead.heightForWidth(480), 44 + 28);  // the tile sets the least height
  EXPECT_GT(longHead.heightForWidth(480), shortHead.heightForWidth(480));
  EXPECT_GT(longHead.heightForWidth(300), longHead.heightForWidth(480));
  EXPECT_TRUE(longHead.tile()->isOn());
}

TEST(SearchPill, ClearButtonAndFocusRing) {
  test::designApplication();
  QWidget window;
  auto* pill = new SearchPill(QStringLiteral("Search"), &window);
  auto* other = new QPushButton(QStringLiteral("x"), &window);
  pill->setGeometry(0, 0, 240, pill->sizeHint().height());
  other->move(0, 60);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(pill->pillRect().height(), 32);
  EXPECT_FALSE(pill->clearButton()->isVisible());
  // Showing the window may give the field the focus; start from elsewhere.
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pill->ringOpacity() == 0; }, 2000));
  pill->field()->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return pill->ringOpacity() == 0.5; }, 2000));
  QTest::keyClicks(pill->field(), QStringLiteral("ab"));
  EXPECT_EQ(pill->text(), QStringLiteral("ab"));
  EXPECT_TRUE(pill->clearButton()->isVisible());
  QTest::mouseClick(pill->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(pill->text().isEmpty());
  EXPECT_FALSE(pill->clearButton()->isVisible());
  EXPECT_TRUE(pill->field()->hasFocus());  // clearing does not move the focus
  EXPECT_EQ(pill->clearButton()->accessibleName(), QStringLiteral("Clear the search"));
  other->setFocus();
  // The platform may hand the focus over on its next pass through the loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pill->ringOpacity() == 0; }, 2000));
}

// Tab reaches these controls, so the one holding the keyboard must show it: the accent ring inside
// its edge, where nothing of that colour is drawn without the focus.
TEST(FocusRings, KeyboardFocusIsDrawnOnTheChromesControls) {
  test::designApplication();
  QWidget window;
  auto* other = new QPushButton(QStringLiteral("x"), &window);
  auto* item = new ColourSidebarItem(QStringLiteral("Faces"), QStringLiteral("person.crop.circle"),
                                     QColor(52, 120, 246), false, &window);
  item->setGeometry(0, 0, 220, 40);
  auto* row = new ColourColumnRow(QStringLiteral("lock"), QColor(255, 149, 0), QStringLiteral("Locker"), std::nullopt,
                                  false, true, nullptr, &window);
  row->setGeometry(0, 50, 320, 50);
  auto* button = new HouseButton(QStringLiteral("Back"), HouseButtonStyle::stepSecondary(100), &window);
  button->setGeometry(0, 110, 100, 36);
  other->move(0, 160);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const QColor accent = House::accent().resolve(std::nullopt);
  struct Case {
    const char* name;
    QWidget* focusTarget;
    QWidget* drawn;
    QPoint inside;  // within the ring's band, on the middle of the left edge
  };
  const Case cases[] = {{"sidebar item", item, item, {2, 20}},
                        {"column row", row->button(), row, {2, 25}},
                        {"welcome button", button, button, {1, 18}}};
  for (const auto& c : cases) {
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000)) << c.name;
    const QColor without = c.drawn->grab().toImage().pixelColor(c.inside);
    c.focusTarget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.focusTarget->hasFocus(); }, 2000)) << c.name;
    const QColor with = c.drawn->grab().toImage().pixelColor(c.inside);
    EXPECT_LT(test::colourDistance(with, accent), test::colourDistance(without, accent) - 20) << c.name;
  }
}

TEST(HouseSettingsWindow, ChromeLetsClicksThroughTheRimAndShowsNoTitle) {
  test::designApplication();
  HouseSettingsWindow window(QStringLiteral("settings"), QSize(640, 420));
  EXPECT_EQ(window.size(), QSize(640, 420));
  EXPECT_EQ(HouseSettingsWindow::cornerRadius, 30);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
  auto* content = new QWidget();
  auto* button = new QPushButton(QStringLiteral("Under the rim"), content);
  button->setGeometry(1, 200, 120, 30);  // at the very edge, where the rim lies
  window.setContentWidget(content);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(3, 215));
  // The click went to what lies under the rim (delivered through the window's hit test).
  QWidget* hit = window.childAt(QPoint(3, 215));
  EXPECT_EQ(hit, button);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_TRUE(window.rim()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The edges resize; the middle moves.
  EXPECT_EQ(window.edgesAt(QPoint(2, 2)), Qt::LeftEdge | Qt::TopEdge);
  EXPECT_EQ(window.edgesAt(QPoint(320, 200)), Qt::Edges());
  // Fully transparent where nothing draws: outside the rounded corner.
  const QImage shot = window.grab().toImage();
  EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);
  EXPECT_GT(shot.pixelColor(320, 300).alpha(), 0);
}

TEST(WindowGlass, LightShowsOnlyTheFillDarkLetsTheTintThrough) {
  test::designApplication();
  auto glassAt = [](Appearance a) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintWindowGlass(p, QRectF(0, 0, 100, 100), 30, a);
    p.end();
    return image.pixelColor(50, 50);
  };
  QImage fillOnly(100, 100, QImage::Format_ARGB32_Premultiplied);
  fillOnly.fill(Qt::transparent);
  {
    QPainter p(&fillOnly);
    p.fillRect(fillOnly.rect(), House::glassFill().resolve(Appearance::light));
  }
  EXPECT_LE(test::colourDistance(glassAt(Appearance::light), fillOnly.pixelColor(50, 50)), 1);
  EXPECT_GT(glassAt(Appearance::dark).alpha(), House::glassFill().resolve(Appearance::dark).alpha());
}

}  // namespace
}  // namespace quorvale
