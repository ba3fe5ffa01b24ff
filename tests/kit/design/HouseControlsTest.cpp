#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/PillButton.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

struct FrozenClock {
  ManualMotionClock clock;
  FrozenClock() { MotionTicker::shared().setClock(&clock); }
  ~FrozenClock() {
    MotionTicker::shared().finishAll();
    MotionTicker::shared().setClock(nullptr);
  }
};

void enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(HouseSwitch, KnobSitsTwoPointsInsideEitherEnd) {
  const struct {
    QSizeF size;
    double progress;
    QRectF knob;
  } cases[] = {
      {{40, 24}, 0, {2, 2, 20, 20}},
      {{40, 24}, 1, {18, 2, 20, 20}},
      {{40, 24}, 0.5, {10, 2, 20, 20}},
      {{51, 31}, 1, {22, 2, 27, 27}},
  };
  for (const auto& c : cases) {
    const SwitchGeometry g = switchGeometry(c.size, c.progress);
    EXPECT_EQ(g.knob, c.knob) << c.size.width() << " " << c.progress;
    EXPECT_EQ(g.track, QRectF(QPointF(0, 0), c.size));
  }
}

TEST(HouseSwitch, AClickAsksTheCallerOnceAndChangesNothingByItself) {
  test::designApplication();
  FrozenClock frozen;
  HouseSwitch sw(QStringLiteral("Wi-Fi"), false, {40, 24});
  sw.show();
  QSignalSpy asked(&sw, &HouseSwitch::changeRequested);
  QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(5, 12));
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).toBool(), true);
  EXPECT_FALSE(sw.isOn());
  EXPECT_EQ(sw.knobProgress(), 0);
  // The caller agrees: the knob slides on the quick spring.
  sw.setOn(true);
  frozen.clock.set(0.05);
  EXPECT_NEAR(sw.knobProgress(), springProgress(QuorvaleMotion::quick(), 0.05), 1e-9);
  frozen.clock.set(1);
  EXPECT_EQ(sw.knobProgress(), 1);
  QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(35, 12));
  ASSERT_EQ(asked.count(), 2);
  EXPECT_EQ(asked.at(1).at(0).toBool(), false);
}

TEST(HouseSwitch, SpaceAndReturnAskToo_DisabledNothingDoes) {
  test::designApplication();
  HouseSwitch sw(QStringLiteral("Bluetooth"), true, {40, 24});
  sw.show();
  sw.setFocus();
  QSignalSpy asked(&sw, &HouseSwitch::changeRequested);
  QTest::keyClick(&sw, Qt::Key_Space);
  QTest::keyClick(&sw, Qt::Key_Return);
  EXPECT_EQ(asked.count(), 2);
  for (const auto& args : asked) EXPECT_FALSE(args.at(0).toBool());
  sw.setEnabled(false);
  QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(20, 12));
  QTest::keyClick(&sw, Qt::Key_Space);
  EXPECT_EQ(asked.count(), 2);
}

TEST(HouseSwitch, AccessibilityReadsTitleThenOnOrOffAsAToggle) {
  test::designApplication();
  HouseSwitch sw(QStringLiteral("Unlock with a look"), false, {40, 24});
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Unlock with a look"));
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Off"));
  EXPECT_TRUE(a->state().checkable);
  EXPECT_FALSE(a->state().checked);
  sw.setOn(true);
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("On"));
  EXPECT_TRUE(a->state().checked);
}

TEST(HouseSlider, LayoutClampsTheKnobAndKeepsADotAtTheStart) {
  const struct {
    double width, value, lower, upper, knob;
    double knobX, fillWidth;
  } cases[] = {
      {200, 50, 0, 100, 20, 100, 100}, {200, 150, 0, 100, 20, 190, 190}, {200, -5, 0, 100, 20, 10, 10},
      {200, 0, 0, 100, 4, 2, 6},       {120, 7, 5, 5, 20, 10, 10},
  };
  for (const auto& c : cases) {
    const SliderLayout l = sliderLayout(c.width, c.value, c.lower, c.upper, c.knob);
    EXPECT_NEAR(l.knobX, c.knobX, 1e-9) << c.value;
    EXPECT_NEAR(l.fill.width(), c.fillWidth, 1e-9) << c.value;
    EXPECT_EQ(l.fill.height(), 6);
    EXPECT_NEAR(l.knob.center().x(), c.knobX, 1e-9);
    EXPECT_EQ(l.knob.size(), QSizeF(c.knob, c.knob));
  }
  EXPECT_DOUBLE_EQ(sliderLayout(100, 1, 3, 3, 10).span, 0.0001);
}

TEST(HouseSlider, PointerPositionsGiveValues) {
  const struct {
    double x, width, lower, upper, knob, expected;
  } cases[] = {
      {100, 200, 0, 100, 20, 50},  {5, 200, 0, 100, 20, 0},      {10, 200, 0, 100, 20, 0},
      {250, 200, 0, 100, 20, 100}, {55, 200, -10, 10, 20, -5},   {10.5, 20.5, 0, 100, 20, 50},
      {10.7, 21, 0, 100, 20, 70},  {300, 100, 5, 5, 10, 5.0001},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(sliderValueAt(c.x, c.width, c.lower, c.upper, c.knob), c.expected, 1e-9) << c.x << " " << c.width;
}

TEST(HouseSlider, AccessibilityStepsAndReadsRoundedValues) {
  EXPECT_DOUBLE_EQ(sliderIncremented(97, 0, 100), 100);
  EXPECT_DOUBLE_EQ(sliderIncremented(50, 0, 100), 55);
  EXPECT_DOUBLE_EQ(sliderDecremented(3, 0, 100), 0);
  EXPECT_DOUBLE_EQ(sliderDecremented(50, 0, 100), 45);
  EXPECT_DOUBLE_EQ(sliderDecremented(5, 0, 100), 0);
  const struct {
    double value;
    std::optional<QString> text;
  } cases[] = {
      {41.5, QStringLiteral("42")},
      {-41.5, QStringLiteral("-42")},
      {41.49, QStringLiteral("41")},
      {0, QStringLiteral("0")},
      {-9.0e18, QStringLiteral("-9000000000000000000")},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {1.0e19, std::nullopt},
      {9223372036854775808.0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sliderAccessibleValue(c.value), c.text) << c.value;
}

TEST(HouseSlider, ClicksAskForTheValueUnderThePointerUnlessDisabled) {
  test::designApplication();
  HouseSlider slider(QStringLiteral("Volume"), 10, 0, 100, 20);
  slider.resize(200, 20);
  slider.show();
  QSignalSpy asked(&slider, &HouseSlider::valueRequested);
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(100, 10));
  ASSERT_EQ(asked.count(), 1);
  EXPECT_NEAR(asked.at(0).at(0).toDouble(), 50, 0.5);
  EXPECT_EQ(slider.value(), 10);
  slider.setFocus();
  QTest::keyClick(&slider, Qt::Key_Right);
  QTest::keyClick(&slider, Qt::Key_Left);
  ASSERT_EQ(asked.count(), 3);
  EXPECT_DOUBLE_EQ(asked.at(1).at(0).toDouble(), 15);
  EXPECT_DOUBLE_EQ(asked.at(2).at(0).toDouble(), 5);
  slider.setEnabled(false);
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(150, 10));
  EXPECT_EQ(asked.count(), 3);
  // Assistive adjustments still work while disabled.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&slider);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->actionInterface(), nullptr);
  a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  ASSERT_EQ(asked.count(), 4);
  EXPECT_DOUBLE_EQ(asked.at(3).at(0).toDouble(), 15);
}

TEST(HouseSlider, AccessibleValueIsTheRoundedNumberAndNothingWhenNotFinite) {
  test::designApplication();
  HouseSlider slider(QStringLiteral("Brightness"), 41.5, 0, 100, 20);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&slider);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Slider);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Brightness"));
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("42"));
  ASSERT_NE(a->valueInterface(), nullptr);
  EXPECT_EQ(a->valueInterface()->currentValue().toLongLong(), 42);
  slider.setValue(std::nan(""));
  EXPECT_EQ(a->text(QAccessible::Value), QString());
  EXPECT_FALSE(a->valueInterface()->currentValue().isValid());
}

TEST(PillButton, WidthsFollowTheLabelFitAndTheUnevenPaddings) {
  const struct {
    bool prominent;
    std::optional<double> minWidth;
    double label;
    double width;
  } cases[] = {
      {true, 52, 14, 52}, {true, 52, 40, 64}, {false, 52, 28, 52},  {false, std::nullopt, 14, 38},
      {false, 10, 5, 29}, {true, 0, 0, 24},   {true, 100, 10, 100},
  };
  for (const auto& c : cases) {
    PillButtonStyle style{c.prominent, c.minWidth};
    EXPECT_DOUBLE_EQ(pillLook(style, c.label, false, false, true).width, c.width) << c.label;
  }
}

TEST(PillButton, BrightnessAndOpacityFollowPressHoverAndEnabled) {
  const PillButtonStyle prominent{true, 52};
  const PillButtonStyle plain{false, 52};
  const struct {
    const PillButtonStyle& style;
    bool pressed, hovering, enabled;
    double brightness, opacity;
  } cases[] = {
      {prominent, false, false, true, 0, 1},     {prominent, false, true, true, 0.04, 1},
      {prominent, true, true, true, -0.08, 1},   {prominent, true, false, true, -0.08, 1},
      {prominent, false, false, false, 0, 0.45}, {plain, true, true, true, 0, 1},
      {plain, false, false, false, 0, 0.45},
  };
  for (const auto& c : cases) {
    const PillLook look = pillLook(c.style, 20, c.pressed, c.hovering, c.enabled);
    EXPECT_DOUBLE_EQ(look.brightness, c.brightness);
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
  }
}

TEST(PillButton, ClicksOnceHoversOnlyWhenEnabledAndIsThirtyHigh) {
  test::designApplication();
  PillButton ok(QStringLiteral("OK"), PillButtonStyle{true, PillButtonStyle::standardMinWidth});
  EXPECT_EQ(ok.sizeHint(), QSize(52, 30));
  ok.resize(ok.sizeHint());
  ok.show();
  QSignalSpy clicked(&ok, &QAbstractButton::clicked);
  QTest::mouseClick(&ok, Qt::LeftButton, {}, QPoint(26, 15));
  EXPECT_EQ(clicked.count(), 1);
  ok.setFocus();
  QTest::keyClick(&ok, Qt::Key_Return);
  QTest::keyClick(&ok, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 3);
  // Outside the capsule's rounded end nothing happens.
  QTest::mouseClick(&ok, Qt::LeftButton, {}, QPoint(1, 1));  // (0, 0) would mean the centre
  EXPECT_EQ(clicked.count(), 3);

  enter(&ok);
  EXPECT_TRUE(ok.isHovering());
  // Disabled while hovered: the hover look stays until the pointer leaves.
  ok.setEnabled(false);
  EXPECT_TRUE(ok.isHovering());
  leave(&ok);
  EXPECT_FALSE(ok.isHovering());
  enter(&ok);
  EXPECT_FALSE(ok.isHovering());

  PillButton longer(QStringLiteral("Open the settings"), PillButtonStyle{false, 52});
  EXPECT_NEAR(longer.sizeHint().width(), std::ceil(longer.labelWidth() + 24), 0.5);
  EXPECT_GT(longer.sizeHint().width(), 52);
}
