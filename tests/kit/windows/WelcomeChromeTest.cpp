#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/windows/HouseChoices.h"
#include "QuorvaleKit/windows/HouseStepChrome.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

TEST(HouseStepDots, FramesWidthsAndLabels) {
  using namespace HouseStepDotsGeometry;
  const auto f = frames(5, 2);
  ASSERT_EQ(f.size(), 5u);
  const double widths[] = {6, 6, 18, 6, 6};
  double x = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f[i], QRectF(x, 0, widths[i], 6)) << i;
    x += widths[i] + 5;
  }
  EXPECT_EQ(width(5, 2), 62);
  EXPECT_EQ(accessibleLabel(5, 2), QStringLiteral("Step 3 of 5"));
  EXPECT_TRUE(frames(0, 0).empty());
  EXPECT_EQ(accessibleLabel(0, 0), QStringLiteral("Step 1 of 0"));
  // An index outside the range lights no dot.
  for (const auto& r : frames(3, 7)) EXPECT_EQ(r.width(), 6);
  // Half way between two steps the bar is shared.
  const auto half = frames(3, 0.5);
  EXPECT_EQ(half[0].width(), 12);
  EXPECT_EQ(half[1].width(), 12);
}

TEST(HouseStepButton, WidthsFollowTheMinimumAndThePaddings) {
  const struct {
    HouseButtonStyle style;
    double label, width;
  } cases[] = {
      {HouseButtonStyle::stepPrimary(64), 10, 64},    // 20 for the label plus 22 + 22
      {HouseButtonStyle::stepSecondary(64), 10, 64},  // 28 plus 18 + 18
      {HouseButtonStyle::stepPrimary(64), 100, 144},  // a long label grows the button
      {HouseButtonStyle::stepSecondary(std::nullopt), 10, 46},
  };
  for (const auto& c : cases)
    EXPECT_EQ(houseButtonGeometry(c.style, c.label, false, QSizeF(), {}).size.width(), c.width);
  test::designApplication();
  HouseButton button(QStringLiteral("OK"), HouseButtonStyle::stepPrimary(64));
  EXPECT_EQ(button.sizeHint(), QSize(64, 32));
}

struct FooterPage {
  QWidget window;
  HouseButton* back = new HouseButton(QStringLiteral("Back"), HouseButtonStyle::stepSecondary(64));
  HouseButton* next = new HouseButton(QStringLiteral("Continue"), HouseButtonStyle::stepPrimary(64));
  HouseStepFooter* footer;
  int backs = 0, nexts = 0;
  FooterPage() {
    auto* buttons = new QWidget();
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(back);
    row->addWidget(next);
    footer = new HouseStepFooter(4, 1, buttons, &window);
    QObject::connect(back, &QAbstractButton::clicked, [this] { ++backs; });
    QObject::connect(next, &QAbstractButton::clicked, [this] { ++nexts; });
    window.resize(432, 72);
    footer->resize(432, 72);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

TEST(HouseStepFooter, ReturnClicksTheEnabledPrimaryButtonOnce) {
  test::designApplication();
  FooterPage page;
  EXPECT_EQ(page.footer->height(), 72);
  // Whichever button has the focus, Return goes to Continue, once.
  for (QWidget* focus : {static_cast<QWidget*>(page.back), static_cast<QWidget*>(page.next)}) {
    focus->setFocus();
    const int before = page.nexts;
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(page.nexts, before + 1);
  }
  QTest::keyClick(page.back, Qt::Key_Enter);
  EXPECT_EQ(page.nexts, 3);
  EXPECT_EQ(page.backs, 0);
  // A held key repeats: no second click.
  QTest::keyPress(page.back, Qt::Key_Return);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(page.back, &repeat);
  QTest::keyRelease(page.back, Qt::Key_Return);
  EXPECT_EQ(page.nexts, 4);
  // A disabled primary: Return does nothing, and never falls to Back.
  page.next->setEnabled(false);
  QTest::keyClick(page.back, Qt::Key_Return);
  EXPECT_EQ(page.nexts, 4);
  EXPECT_EQ(page.backs, 0);
  EXPECT_FALSE(page.footer->activatePrimary());
}

TEST(HouseStepFooter, DotsLeadButtonsTrailWithRoomBetween) {
  test::designApplication();
  FooterPage page;
  const QRect dots = page.footer->dots()->geometry();
  const QRect buttons = page.footer->buttons()->geometry();
  EXPECT_EQ(dots.left(), 24);
  EXPECT_EQ(buttons.right() + 1, 432 - 24);
  EXPECT_GE(buttons.left() - (dots.right() + 1), 16);
  EXPECT_EQ(page.footer->dots()->accessibleName(), QStringLiteral("Step 2 of 4"));
}

TEST(HouseStepButton, HoverOnlyBeginsWhileEnabledAndDisablingFades) {
  test::designApplication();
  ManualMotionClock clock;
  MotionTicker::shared().setClock(&clock);
  HouseButton button(QStringLiteral("Go"), HouseButtonStyle::stepPrimary(64));
  button.setEnabled(false);
  QEnterEvent in(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(&button, &in);
  EXPECT_FALSE(button.isHovering());
  button.setEnabled(true);
  QApplication::sendEvent(&button, &in);
  EXPECT_TRUE(button.isHovering());
  button.setEnabled(false);
  EXPECT_TRUE(button.isHovering());  // keeps its hover look until the pointer leaves
  EXPECT_DOUBLE_EQ(button.currentOpacity(), 1);
  clock.advance(2);
  EXPECT_NEAR(button.currentOpacity(), 0.45, 1e-3);
  MotionTicker::shared().setClock(nullptr);
}

TEST(HouseStepTitle, LongTitlesWrapAndGrow) {
  test::designApplication();
  HouseStepTitle shortTitle(QStringLiteral("Welcome"));
  HouseStepTitle longTitle(
      QStringLiteral("Unlock this computer with a look, and keep your password safe in the keyring"));
  EXPECT_GT(longTitle.heightForWidth(300), shortTitle.heightForWidth(300) * 2 - 8);
  EXPECT_EQ(shortTitle.heightForWidth(300), shortTitle.heightForWidth(600));
}

TEST(HouseWelcomeBodyText, WrapsWithThreePointsBetweenLines) {
  test::designApplication();
  HouseWelcomeBodyText text(QStringLiteral(
      "The camera looks for a few seconds at the lock screen. When it sees you, your password is typed for you."));
  const auto narrow = text.lines(200);
  ASSERT_GE(narrow.size(), 3);
  EXPECT_EQ(narrow.join(QString()), text.text());  // nothing lost in the breaking
  const double line = QFontMetricsF(HouseFont::font(13)).height();
  EXPECT_EQ(text.heightForWidth(200), static_cast<int>(std::ceil(narrow.size() * line + (narrow.size() - 1) * 3)));
  EXPECT_EQ(text.lines(2000).size(), 1);
}

TEST(HouseFeatureRow, OneLineEachAndFiftyHigh) {
  test::designApplication();
  HouseFeatureRow row(QStringLiteral("lock"), QColor(52, 120, 246), QStringLiteral("Private"),
                      QStringLiteral("Faces are kept as numbers, never as pictures, and never leave this computer"));
  row.resize(260, 80);
  EXPECT_EQ(row.height(), 50 + HouseFeatureRow::shadowRoom);
  EXPECT_EQ(row.shownTitle(), QStringLiteral("Private"));
  EXPECT_TRUE(row.shownDetail().endsWith(QChar(0x2026)));
  EXPECT_EQ(row.tileRect(), QRectF(11, 11, 28, 28));
  EXPECT_TRUE(row.accessibleName().contains(QStringLiteral("Private")));
}

TEST(HouseChoiceCard, LayoutGrowsWithTheDetailAndAnEmptyAccessoryAddsNoGap) {
  const ChoiceCardLayout plain = choiceCardLayout(380, 16, 15, 0);
  EXPECT_EQ(plain.well, QRectF(11, 11, 32, 32));
  EXPECT_EQ(plain.check, QRectF(380 - 32, 17, 20, 20));
  EXPECT_EQ(plain.accessory.top(), plain.detail.bottom());
  const ChoiceCardLayout tall = choiceCardLayout(380, 16, 90, 0);
  EXPECT_EQ(tall.height - plain.height, 75);
  EXPECT_EQ(tall.check, plain.check);  // the check stays in the top trailing corner
  const ChoiceCardLayout withAccessory = choiceCardLayout(380, 16, 15, 30);
  EXPECT_EQ(withAccessory.accessory.top(), withAccessory.detail.bottom() + 2);
}

TEST(HouseChoiceCard, ClickAsksToChooseOnceAndHoverShowsOnlyWhenUnselected) {
  test::designApplication();
  HouseChoiceCard card(QStringLiteral("lock"), QStringLiteral("Quick"), QStringLiteral("Unlock as soon as you look"),
                       false);
  card.resize(380, card.heightForWidth(380));
  QSignalSpy chosen(&card, &HouseChoiceCard::chosen);
  // Empty space right of the texts, under the check.
  const int bodyBottom = card.height() - static_cast<int>(HouseChoiceCard::shadowRoom);
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(300, bodyBottom - 6));
  EXPECT_EQ(chosen.count(), 1);
  // The room kept for the shadow under the card is not the card.
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(300, bodyBottom + 6));
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_FALSE(card.isSelected());
  // Outside the rounded corner: no click.
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(chosen.count(), 1);
  QEnterEvent in(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(&card, &in);
  EXPECT_TRUE(card.showsHover());
  card.setSelected(true);
  EXPECT_FALSE(card.showsHover());
  EXPECT_TRUE(card.checkMark()->isSelected());
  EXPECT_EQ(card.accessibleName(), QStringLiteral("Quick: Unlock as soon as you look"));
  // A long detail makes a taller card.
  HouseChoiceCard tall(QStringLiteral("lock"), QStringLiteral("Quick"),
                       QStringLiteral("A long detail that has to wrap over several lines of the card, because it "
                                      "explains in full what the choice means for the person who makes it."),
                       false);
  EXPECT_GT(tall.heightForWidth(380), card.heightForWidth(380));
}

TEST(HouseCheckMark, RingFollowsTheAppearance) {
  EXPECT_EQ(HouseCheckMark::ringColour(Appearance::light), blackAt(0.25));
  EXPECT_EQ(HouseCheckMark::ringColour(Appearance::dark), whiteAt(0.32));
}

}  // namespace
}  // namespace quorvale
