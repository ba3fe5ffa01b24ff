#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleKit/design/HouseEnvironment.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSegmented.h"
#include "QuorvaleKit/design/HouseTile.h"
#include "QuorvaleKit/design/PopupPill.h"
#include "QuorvaleKit/design/SettingRow.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

void enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

std::vector<SegmentOption> threeOptions() {
  return {{1, QStringLiteral("Day"), std::nullopt},
          {2, QStringLiteral("Week"), QStringLiteral("calendar")},
          {3, QStringLiteral("Month"), std::nullopt}};
}

}  // namespace

TEST(SettingRow, LayoutPadsTheWellAndTheTextAndCentresTheControl) {
  const auto text = [](double) { return std::make_pair(16.0, 15.0); };
  const struct {
    bool well, subtitle;
    QSizeF control;
    double textX, height;
  } cases[] = {
      {true, false, {40, 24}, 12 + 34 + 12, 60},
      {false, false, {40, 24}, 16, 24 + 26},
      {true, true, {40, 24}, 58, 60},
      {false, true, {}, 16, 16 + 1 + 15 + 26},
  };
  for (const auto& c : cases) {
    const SettingRowLayout l = settingRowLayout(400, c.well, c.subtitle, c.control, text);
    EXPECT_EQ(l.well.has_value(), c.well);
    if (l.well) {
      EXPECT_EQ(l.well->left(), 12);
    }
    EXPECT_EQ(l.title.left(), c.textX);
    EXPECT_EQ(l.height, c.height) << c.well << c.subtitle;
    EXPECT_EQ(l.subtitle.has_value(), c.subtitle);
    if (!c.control.isEmpty()) {
      EXPECT_EQ(l.control.right(), 400 - 14);
      EXPECT_EQ(l.control.center().y(), l.height / 2);
      EXPECT_EQ(l.title.right(), l.control.left() - 12);
    }
  }
}

TEST(SettingRow, ALongSubtitleWrapsAndTheRowGrows) {
  test::designApplication();
  SettingRow shortRow(QStringLiteral("lock"), false, QStringLiteral("Title"), QStringLiteral("Short"), nullptr);
  SettingRow longRow(QStringLiteral("lock"), false, QStringLiteral("Title"),
                     QStringLiteral("A subtitle long enough that it cannot possibly fit on one line of a row this "
                                    "narrow, so it wraps onto further lines"),
                     nullptr);
  EXPECT_EQ(shortRow.heightForWidth(320), 60);
  EXPECT_GT(longRow.heightForWidth(320), 70);
  EXPECT_GT(longRow.heightForWidth(320), longRow.heightForWidth(640));
}

TEST(SettingRow, LitWellsTakeTheNearestTintAndReportHoverOnlyToTheCaller) {
  test::designApplication();
  QWidget page;
  auto* row = new SettingRow(QStringLiteral("key"), true, QStringLiteral("Keys"), std::nullopt, nullptr, &page);
  EXPECT_EQ(row->litColour(), House::accent().resolve(Appearance::light));
  setSettingTint(&page, QColor(200, 40, 90));
  EXPECT_EQ(row->litColour(), QColor(200, 40, 90));
  setSettingTint(row, QColor(1, 2, 3));
  EXPECT_EQ(row->litColour(), QColor(1, 2, 3));
  setSettingTint(row, std::nullopt);
  setSettingTint(&page, std::nullopt);
  EXPECT_FALSE(settingTintFor(row).has_value());

  QSignalSpy hover(row, &SettingRow::hoverChanged);
  enter(row);
  leave(row);
  ASSERT_EQ(hover.count(), 2);
  EXPECT_TRUE(hover.at(0).at(0).toBool());
  EXPECT_FALSE(hover.at(1).at(0).toBool());
}

TEST(SwitchRow, OnlyTheSwitchAsksAndTheCallerLightsTheWell) {
  test::designApplication();
  SwitchRow row(QStringLiteral("camera"), QStringLiteral("Camera"), QStringLiteral("Looks for a face"), false);
  row.resize(420, row.heightForWidth(420));
  row.show();
  QCoreApplication::processEvents();
  QSignalSpy asked(&row, &SwitchRow::changeRequested);
  // Outside the control: nothing.
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, row.height() / 2));
  EXPECT_EQ(asked.count(), 0);
  EXPECT_EQ(row.houseSwitch()->geometry().right(), 420 - 14 - 1);
  QTest::mouseClick(row.houseSwitch(), Qt::LeftButton, {}, QPoint(10, 12));
  ASSERT_EQ(asked.count(), 1);
  EXPECT_TRUE(asked.at(0).at(0).toBool());
  EXPECT_FALSE(row.isOn());
  EXPECT_FALSE(row.symbolOn());
  row.setOn(true);
  EXPECT_TRUE(row.isOn());
  EXPECT_TRUE(row.symbolOn());
  EXPECT_EQ(row.houseSwitch()->title(), QStringLiteral("Camera"));
}

TEST(HouseTile, StatusLinesSayOnOrOffWithTheDetailAfterADot) {
  EXPECT_EQ(tileStatusLine(false, std::nullopt), QStringLiteral("Off"));
  EXPECT_EQ(tileStatusLine(true, std::nullopt), QStringLiteral("On"));
  EXPECT_EQ(tileStatusLine(true, QStringLiteral("3 devices")), QStringLiteral("On \u00B7 3 devices"));
  EXPECT_EQ(tileStatusLine(false, QStringLiteral("%1 <b>")), QStringLiteral("Off \u00B7 %1 <b>"));
}

TEST(HouseTile, LayoutIsAtLeast64HighAndGrowsWithTwoLineTexts) {
  const TileLayout one = tileLayout(300, 16, 15);
  EXPECT_EQ(one.height, 64);
  EXPECT_EQ(one.well, QRectF(12, 15, 34, 34));
  EXPECT_EQ(one.title.left(), 58);
  EXPECT_EQ(one.title.width(), 300 - 58 - 12);
  const TileLayout two = tileLayout(300, 32, 30);
  EXPECT_EQ(two.height, 32 + 1 + 30 + 24);
  EXPECT_EQ(two.well.center().y(), two.height / 2);
}

TEST(HouseTile, AClickAsksToFlipAndTheTileShowsWhatItIsTold) {
  test::designApplication();
  HouseTile tile(QStringLiteral("Focus"), QStringLiteral("switch.2"), QStringLiteral("until 5"), false);
  tile.resize(300, tile.heightForWidth(300));
  tile.show();
  QSignalSpy asked(&tile, &HouseTile::changeRequested);
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(250, 32));  // empty space counts
  ASSERT_EQ(asked.count(), 1);
  EXPECT_TRUE(asked.at(0).at(0).toBool());
  EXPECT_FALSE(tile.isOn());
  EXPECT_EQ(tile.statusLine(), QStringLiteral("Off \u00B7 until 5"));
  tile.setOn(true);
  EXPECT_EQ(tile.statusLine(), QStringLiteral("On \u00B7 until 5"));
  tile.setFocus();
  QTest::keyClick(&tile, Qt::Key_Space);
  ASSERT_EQ(asked.count(), 2);
  EXPECT_FALSE(asked.at(1).at(0).toBool());
  enter(&tile);
  EXPECT_TRUE(tile.isHovering());
  leave(&tile);
  EXPECT_FALSE(tile.isHovering());

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&tile);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Focus"));
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("On"));  // without the detail
  EXPECT_TRUE(a->state().checked);
  EXPECT_EQ(a->childCount(), 0);
}

TEST(HouseTile, LongTextsWrapOnceAndAreCutOnTheSecondLine) {
  test::designApplication();
  HouseTile shortTile(QStringLiteral("Wi-Fi"), QStringLiteral("key"), std::nullopt, false);
  HouseTile longTile(QStringLiteral("A title that is far too long to fit on a single line of this tile, or two, or "
                                    "three, or four lines"),
                     QStringLiteral("key"), std::nullopt, false);
  EXPECT_EQ(shortTile.heightForWidth(220), 64);
  const int twoLines = longTile.heightForWidth(220);
  EXPECT_GT(twoLines, 64);
  // Narrower still: never more than two lines, so no taller.
  EXPECT_EQ(longTile.heightForWidth(160), twoLines);
}

TEST(SegmentPill, PlacesThePillUnderTheIndex) {
  const struct {
    int count;
    double index;
    QSizeF size;
    QRectF expected;
  } cases[] = {
      {3, 0, {308, 34}, {0, 0, 100, 34}}, {3, 2, {308, 34}, {208, 0, 100, 34}}, {3, 1.5, {308, 34}, {156, 0, 100, 34}},
      {1, 0, {120, 34}, {0, 0, 120, 34}}, {0, 0, {120, 34}, {0, 0, 120, 34}},   {4, 1, {8, 34}, {0, 0, 0, 34}},
  };
  for (const auto& c : cases) {
    const QRectF r = segmentPillRect(c.count, c.index, 4, c.size);
    EXPECT_EQ(r.size(), c.expected.size()) << c.count << " " << c.index;
    if (c.expected.width() > 0) {
      EXPECT_EQ(r.left(), c.expected.left()) << c.count << " " << c.index;
    }
  }
  // Unclamped width moves the frame: (S + spacing) x index with S negative.
  EXPECT_EQ(segmentPillRect(4, 1, 4, {8, 34}).left(), (8.0 - 12) / 4 + 4);
}

TEST(HouseSegmented, LayoutSelectionAndHoverRules) {
  const SegmentedLayout l = segmentedLayout(3, 316, 34);
  EXPECT_EQ(l.height, 42);
  EXPECT_NEAR(l.segmentRadius, 14.96, 1e-9);
  EXPECT_NEAR(l.moduleRadius, 18.96, 1e-9);
  ASSERT_EQ(l.segments.size(), 3u);
  EXPECT_EQ(l.segments[0], QRectF(4, 4, 100, 34));
  EXPECT_EQ(l.segments[2], QRectF(212, 4, 100, 34));
  EXPECT_EQ(segmentAt(l, {50, 20}), 0);
  EXPECT_EQ(segmentAt(l, {106, 20}), std::nullopt);  // the gap
  EXPECT_EQ(segmentAt(l, {300, 20}), 2);

  const auto options = threeOptions();
  EXPECT_EQ(segmentSelectedIndex(options, 3), 2);
  EXPECT_EQ(segmentSelectedIndex(options, 9), 0);
  EXPECT_FALSE(segmentHasSelection(options, 9));

  EXPECT_EQ(hoverAfterEnter(std::nullopt, 1), 1);
  EXPECT_EQ(hoverAfterEnter(0, 2), 2);
  EXPECT_EQ(hoverAfterLeave(1, 1), std::nullopt);
  EXPECT_EQ(hoverAfterLeave(2, 1), 2);  // another segment already took the hover
  EXPECT_EQ(hoverAfterLeave(std::nullopt, 1), std::nullopt);
}

TEST(HouseSegmented, AClickAsksOnceAndTheThumbSlidesWhenTheCallerSelects) {
  test::designApplication();
  ManualMotionClock clock;
  MotionTicker::shared().setClock(&clock);
  HouseSegmented seg(threeOptions(), 1);
  seg.resize(316, 42);
  seg.show();
  QSignalSpy asked(&seg, &HouseSegmented::selectionRequested);
  QTest::mouseClick(&seg, Qt::LeftButton, {}, QPoint(260, 20));
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).value<QVariant>(), QVariant(3));
  EXPECT_EQ(seg.selection(), QVariant(1));
  EXPECT_EQ(seg.thumbIndex(), 0);
  // A click on the gap asks nothing.
  QTest::mouseClick(&seg, Qt::LeftButton, {}, QPoint(106, 20));
  EXPECT_EQ(asked.count(), 1);
  seg.setSelection(3);
  clock.set(0.05);
  EXPECT_NEAR(seg.thumbIndex(), 2 * springProgress(QuorvaleMotion::standard(), 0.05), 1e-9);
  clock.set(1);
  EXPECT_EQ(seg.thumbIndex(), 2);
  // Arrow keys ask for the neighbour.
  seg.setFocus();
  QTest::keyClick(&seg, Qt::Key_Left);
  ASSERT_EQ(asked.count(), 2);
  EXPECT_EQ(asked.at(1).at(0).value<QVariant>(), QVariant(2));
  QTest::keyClick(&seg, Qt::Key_Right);  // already the last
  EXPECT_EQ(asked.count(), 2);
  MotionTicker::shared().finishAll();
  MotionTicker::shared().setClock(nullptr);
}

TEST(HouseSegmented, HoverReportsSegmentsAndNothingOverGaps) {
  test::designApplication();
  HouseSegmented seg(threeOptions(), 1);
  seg.resize(316, 42);
  seg.show();
  QSignalSpy hover(&seg, &HouseSegmented::hoverChanged);
  QTest::mouseMove(&seg, QPoint(50, 20));
  QTest::mouseMove(&seg, QPoint(60, 20));   // same segment: nothing new
  QTest::mouseMove(&seg, QPoint(106, 20));  // the gap
  QTest::mouseMove(&seg, QPoint(150, 20));
  leave(&seg);
  ASSERT_EQ(hover.count(), 4);
  EXPECT_EQ(hover.at(0).at(0).value<QVariant>(), QVariant(1));  // the selected one is still reported
  EXPECT_FALSE(hover.at(1).at(0).value<QVariant>().isValid());
  EXPECT_EQ(hover.at(2).at(0).value<QVariant>(), QVariant(2));
  EXPECT_FALSE(hover.at(3).at(0).value<QVariant>().isValid());
  leave(&seg);
  EXPECT_EQ(hover.count(), 4);
}

TEST(PopupPill, TitleMenuAndWidth) {
  const std::vector<PopupOption> options{{QStringLiteral("a"), QStringLiteral("Always")},
                                         {QStringLiteral("n"), QStringLiteral("Never")}};
  EXPECT_EQ(popupPillTitle(options, QStringLiteral("n")), QStringLiteral("Never"));
  EXPECT_EQ(popupPillTitle(options, QStringLiteral("x")), QString());
  EXPECT_EQ(popupMenuItems(options, QStringLiteral("a")),
            (std::vector<PopupMenuItem>{{QStringLiteral("Always"), true}, {QStringLiteral("Never"), false}}));
  EXPECT_EQ(popupMenuItems(options, QStringLiteral("x")),
            (std::vector<PopupMenuItem>{{QStringLiteral("Always"), false}, {QStringLiteral("Never"), false}}));
  EXPECT_EQ(popupPillSize(40, 8), QSizeF(14 + 40 + 7 + 8 + 12, 30));
}

TEST(PopupPill, ChoosingAnItemAsksTheCallerAndThePillFollowsTheSelection) {
  test::designApplication();
  PopupPill pill({{1, QStringLiteral("Low")}, {2, QStringLiteral("Very high")}}, 1);
  const int narrow = pill.sizeHint().width();
  EXPECT_EQ(pill.sizeHint().height(), 30);
  QSignalSpy asked(&pill, &PopupPill::selectionRequested);
  std::unique_ptr<QMenu> menu(pill.makeMenu(nullptr));
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("Low"));
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
  actions[1]->trigger();
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).value<QVariant>(), QVariant(2));
  EXPECT_EQ(pill.selection(), QVariant(1));
  pill.setSelection(2);
  EXPECT_GT(pill.sizeHint().width(), narrow);
  enter(&pill);
  EXPECT_TRUE(pill.isHovering());
  leave(&pill);
  EXPECT_FALSE(pill.isHovering());
}

TEST(HouseSegmented, AssistiveToolsSeeEachSegmentAsAButtonAndTheSelectedOneSelected) {
  test::designApplication();
  HouseSegmented seg(threeOptions(), 2);
  seg.resize(316, 42);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&seg);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* segment = a->child(i);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->role(), QAccessible::Button);
    EXPECT_EQ(segment->text(QAccessible::Name), threeOptions()[static_cast<size_t>(i)].title);
    EXPECT_EQ(segment->state().selected, i == 1) << i;
    EXPECT_EQ(a->indexOfChild(segment), i);
    EXPECT_EQ(segment->parent(), a);
  }
  seg.setSelection(9);  // matches nothing: no segment is selected
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(a->child(i)->state().selected);
}
