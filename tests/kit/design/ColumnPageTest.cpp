#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleKit/design/ColumnPage.h"
#include "QuorvaleKit/design/HouseEnvironment.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

class Block final : public QWidget {
 public:
  explicit Block(int h) { setFixedHeight(h); }
};

}  // namespace

TEST(ModuleStack, PaddingsMayBeNegativeAndKeepTheLabelsOwnDistances) {
  const struct {
    std::vector<StackItem> items;
    double spacing;
    std::vector<double> tops;
    double height;
  } cases[] = {
      {{{40}, {15, 14, 7}, {40}}, 0, {0, 54, 76}, 116},
      // In a 10-point stack the label's paddings are 4 and -3: still 14 above and 7 below.
      {{{40}, {15, 4, -3}, {40}}, 10, {0, 54, 76}, 116},
      {{{40}, {30, 2, 0}}, 10, {0, 52}, 82},
      {{}, 10, {}, 0},
  };
  for (const auto& c : cases) {
    const StackPlacement p = moduleStackPlacement(c.items, c.spacing, 300);
    ASSERT_EQ(p.rects.size(), c.tops.size());
    for (size_t i = 0; i < c.tops.size(); ++i) EXPECT_EQ(p.rects[i].top(), c.tops[i]) << i;
    EXPECT_EQ(p.height, c.height);
  }
}

TEST(ModuleLabel, PaddingsFollowTheStackSpacingFromTheEnvironment) {
  test::designApplication();
  QWidget page;
  auto* label = new ModuleLabel(QStringLiteral("Saved faces"), std::nullopt, 14, &page);
  EXPECT_EQ(label->stackPadding(0), std::make_pair(14.0, 7.0));
  setModuleStackSpacing(&page, 10.0);
  EXPECT_EQ(label->stackPadding(10), std::make_pair(4.0, -3.0));
  auto* note = new ColumnNote(QStringLiteral("A note"), &page);
  EXPECT_EQ(note->stackPadding(10), std::make_pair(2.0, 0.0));
  setModuleStackSpacing(&page, std::nullopt);
  EXPECT_FALSE(moduleStackSpacingFor(label).has_value());
  EXPECT_EQ(note->stackPadding(0), std::make_pair(12.0, 0.0));
}

TEST(ModuleLabel, TitleAndNoteShareOneLineAndAreCutAtTheirTails) {
  test::designApplication();
  ModuleLabel plain(QStringLiteral("Faces"));
  EXPECT_EQ(plain.fittedTexts(300), std::make_pair(QStringLiteral("Faces"), QString()));
  ModuleLabel both(QStringLiteral("Faces saved on this computer"), QStringLiteral("a rather long note at the end"));
  EXPECT_EQ(both.fittedTexts(600).second, QStringLiteral("a rather long note at the end"));
  const auto [title, note] = both.fittedTexts(200);
  EXPECT_TRUE(title.endsWith(QChar(0x2026)));
  EXPECT_TRUE(note.endsWith(QChar(0x2026)));
}

TEST(InspectorPage, ALabelStandsFourteenBelowTheModuleAboveAndSevenAboveItsOwn) {
  test::designApplication();
  InspectorPage page(QStringLiteral("Activity"), QStringLiteral("Today"));
  auto* first = new Block(60);
  auto* label = new ModuleLabel(QStringLiteral("Recent"));
  auto* second = new Block(80);
  page.addModule(first);
  page.addModule(label);
  page.addModule(second);
  page.resize(400, 600);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(label->geometry().top() - first->geometry().bottom() - 1, 14);
  EXPECT_EQ(second->geometry().top() - label->geometry().bottom() - 1, 7);
  // 10 in from the sides of the content column.
  EXPECT_EQ(first->geometry().left(), 10);
}

TEST(InspectorHeader, TheTrailingViewKeepsItsSizeAndTheTextGivesWay) {
  test::designApplication();
  auto* trailing = new QPushButton(QStringLiteral("A wide trailing button"));
  InspectorHeader header(QStringLiteral("A title"), QStringLiteral("sub"), trailing);
  header.resize(200, 42);
  header.show();
  EXPECT_EQ(header.height(), 42);
  EXPECT_EQ(trailing->size(), trailing->sizeHint());
  EXPECT_EQ(trailing->geometry().right(), 200 - 2 - 1);
  EXPECT_EQ(header.textRect().right(), trailing->geometry().left() - 12);
  InspectorHeader bare(QStringLiteral("A title"), QStringLiteral("sub"));
  bare.resize(200, 42);
  EXPECT_EQ(bare.textRect(), QRectF(10, 0, 188, 42));
}

TEST(ColumnPage, TheHeaderIsFiftyTwoHighUnderTenAndNoIndicatorShows) {
  test::designApplication();
  ColumnPage page(QStringLiteral("Faces"), QStringLiteral("Who may unlock"));
  for (int i = 0; i < 20; ++i) page.addModule(new Block(50));
  page.resize(400, 300);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(page.header()->height(), 52);
  EXPECT_EQ(page.scroll()->barHeight(), 62);
  EXPECT_GT(page.scroll()->verticalScrollBar()->maximum(), 0);
  for (auto* bar : page.findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible());
}

TEST(InspectorPanel, ContentMayPassTheSidesOnlyAwayFromTheCorners) {
  const QPainterPath mask = inspectorPanelMask(QSizeF(300, 200));
  EXPECT_TRUE(mask.contains(QPointF(310, 100)));
  EXPECT_TRUE(mask.contains(QPointF(-20, 100)));
  EXPECT_FALSE(mask.contains(QPointF(310, 10)));
  EXPECT_FALSE(mask.contains(QPointF(310, 190)));
  EXPECT_FALSE(mask.contains(QPointF(330, 100)));
  EXPECT_FALSE(mask.contains(QPointF(1, 1)));  // the rounded corner
  EXPECT_TRUE(mask.contains(QPointF(150, 1)));
}

TEST(InspectorPanel, ClicksOnTheRimReachTheContent) {
  test::designApplication();
  auto* button = new QPushButton(QStringLiteral("Inside"));
  button->setFixedHeight(120);
  InspectorPanel panel(button);
  panel.resize(300, 150);
  panel.show();
  QCoreApplication::processEvents();
  const QRectF r = panel.panelRect();
  // Just inside the top rim, away from the corners.
  const QPoint onRim(static_cast<int>(r.center().x()), static_cast<int>(r.top()) + 1);
  EXPECT_EQ(panel.childAt(onRim), button);
  QSignalSpy clicked(button, &QPushButton::clicked);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(&panel, onRim));
  EXPECT_EQ(clicked.count(), 1);
}

TEST(ColumnNote, ALongNoteWrapsAndGrows) {
  test::designApplication();
  ColumnNote shortNote(QStringLiteral("Short."));
  ColumnNote longNote(
      QStringLiteral("A note long enough to need several lines in a narrow column, and then some "
                     "more words so that it wraps again."));
  EXPECT_GT(longNote.heightForWidth(240), 2 * shortNote.heightForWidth(240));
  EXPECT_LT(longNote.heightForWidth(800), longNote.heightForWidth(240));
}
