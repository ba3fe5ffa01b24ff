#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <set>

#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseControls.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

using FrozenClock = test::FrozenMotionClock;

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

TEST(HouseButton, WidthsFollowTheLabelFitAndThePaddingsOfEachStyle) {
  using S = HouseButtonStyle;
  const struct {
    S style;
    double label;
    bool symbol;
    QSizeF size;
  } cases[] = {
      // The pills: 11 before, 13 after, 30 high.
      {S::primary(52), 14, false, {52, 30}},
      {S::primary(52), 40, false, {64, 30}},
      {S::secondary(52), 28, false, {52, 30}},
      {S::secondary(std::nullopt), 14, false, {38, 30}},
      {S::secondary(10), 5, false, {29, 30}},
      {S::primary(0), 0, false, {24, 30}},
      {S::primary(100), 10, false, {100, 30}},
      {S::primary(52), 30, true, {30 + 12 + 6 + 24, 30}},
      // The welcome road's footer buttons: 22 or 18 each side, 32 high.
      {S::stepPrimary(64), 10, false, {64, 32}},
      {S::stepPrimary(64), 40, false, {84, 32}},
      {S::stepSecondary(64), 40, false, {76, 32}},
      {S::stepSecondary(std::nullopt), 10, false, {46, 32}},
      // The settings buttons: the label never below 28, 12 each side, 28 high with the shadow.
      {S::settingsPrimary(), 10, false, {52, 28}},
      {S::settingsDestructive(), 50, false, {74, 28}},
      // The welcome capsules: 16 each side, 64 at least but for the ghost.
      {S::welcomePrimary(), 10, false, {64, 32}},
      {S::welcomePlain(), 60, true, {60 + 11.5 + 6 + 32, 32}},
      {S::welcomeGhost(), 10, false, {42, 32}},
      {S::welcomeAllow(), 40, false, {68, 28}},
      {S::windowControl(S::Glyph::close), 0, false, {16, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style.name) + " " + std::to_string(c.label));
    const HouseButtonGeometry g = houseButtonGeometry(c.style, c.label, c.symbol, QSizeF(), {});
    EXPECT_DOUBLE_EQ(g.size.width(), c.size.width());
    EXPECT_DOUBLE_EQ(g.size.height(), c.size.height());
  }
}

TEST(HouseButton, TheLabelAndSymbolSitCentredBetweenThePaddings) {
  using S = HouseButtonStyle;
  // A pill's label is centred in its fitted frame between uneven paddings.
  const auto pill = houseButtonGeometry(S::primary(52), 14, false, QSizeF(52, 30), {});
  EXPECT_DOUBLE_EQ(pill.label.left(), 11 + (28 - 14) / 2.0);
  EXPECT_EQ(pill.label.right(), 52);
  EXPECT_EQ(pill.body, QRectF(0, 0, 52, 30));
  EXPECT_FALSE(pill.symbol);
  // A symbol goes first, vertically centred, then the gap, then the title.
  const auto withSymbol = houseButtonGeometry(S::welcomePlain(), 40, true, QSizeF(100, 32), {});
  ASSERT_TRUE(withSymbol.symbol);
  EXPECT_DOUBLE_EQ(withSymbol.symbol->left(), (100 - (40 + 11.5 + 6)) / 2);
  EXPECT_DOUBLE_EQ(withSymbol.symbol->top(), (32 - 11.5) / 2);
  EXPECT_DOUBLE_EQ(withSymbol.label.left(), withSymbol.symbol->right() + 6);
  // The settings body is inset half a pixel and 26 high inside its 28: the shadow hangs below.
  const auto settings = houseButtonGeometry(S::settingsSecondary(), 40, false, QSizeF(64, 28), {});
  EXPECT_EQ(settings.body, QRectF(0.5, 0, 63, 26));
  EXPECT_DOUBLE_EQ(settings.label.left(), (64 - 40) / 2.0);
  EXPECT_DOUBLE_EQ(settings.label.height(), 26);
}

TEST(HouseButton, BrightnessAndOpacityFollowPressHoverAndEnabled) {
  using S = HouseButtonStyle;
  const S prominent = S::primary(52), plain = S::secondary(52), settings = S::settingsPrimary(),
          welcome = S::welcomePlain(), step = S::stepPrimary();
  const struct {
    const S& style;
    bool pressed, enabled;
    double hover, enabledness;
    double brightness, opacity;
    bool hovered;
  } cases[] = {
      {prominent, false, true, 0, 1, 0, 1, false},
      {prominent, false, true, 1, 1, 0.04, 1, true},
      {prominent, false, true, 0.5, 1, 0.02, 1, false},
      {prominent, true, true, 1, 1, -0.08, 1, true},
      {prominent, true, true, 0, 1, -0.08, 1, false},
      {prominent, false, false, 0, 0, 0, 0.45, false},
      {plain, true, true, 1, 1, 0, 1, true},
      {plain, false, false, 0, 0, 0, 0.45, false},
      {settings, true, true, 0, 1, 0, 0.72, false},
      {settings, false, false, 0, 0, 0, 0.5, false},
      {welcome, true, true, 0, 1, 0, 0.72, false},
      {welcome, false, false, 0, 0, 0, 0.55, false},
      // A fading step button halfway between enabled and disabled.
      {step, false, false, 0, 0.5, 0, 0.725, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style.name) + (c.pressed ? " pressed" : "") + (c.enabled ? "" : " disabled"));
    const HouseButtonState state{c.pressed, c.enabled, c.hover, c.enabledness};
    const HouseButtonGeometry g = houseButtonGeometry(c.style, 20, false, QSizeF(), state);
    EXPECT_DOUBLE_EQ(g.brightness, c.brightness);
    EXPECT_DOUBLE_EQ(g.opacity, c.opacity);
    EXPECT_EQ(g.hovered, c.hovered);
  }
}

TEST(HouseButton, EveryNamedStyleHasItsOwnNameAndInk) {
  using S = HouseButtonStyle;
  const S styles[] = {
      S::primary(),         S::secondary(),         S::stepPrimary(),         S::stepSecondary(),
      S::settingsPrimary(), S::settingsSecondary(), S::settingsDestructive(), S::welcomePrimary(),
      S::welcomePlain(),    S::welcomeGhost(),      S::welcomeAllow(),        S::windowControl(S::Glyph::close)};
  std::set<std::string_view> names;
  for (const auto& s : styles) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_NE(s.inkToken, nullptr) << s.name;
    // Prominent styles write on the accent.
    if (s.prominent) {
      EXPECT_EQ(&s.fillToken(), &House::accent()) << s.name;
      EXPECT_EQ(s.inkToken, &House::onAccent) << s.name;
    }
  }
  EXPECT_EQ(S::settingsDestructive().inkToken, &House::Settings::red);
}

TEST(HouseButton, APillClicksOnceHoversOnlyWhenEnabledAndIsThirtyHigh) {
  test::designApplication();
  HouseButton ok(QStringLiteral("OK"), HouseButtonStyle::primary());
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

  HouseButton longer(QStringLiteral("Open the settings"), HouseButtonStyle::secondary(52));
  EXPECT_NEAR(longer.sizeHint().width(), std::ceil(longer.labelWidth() + 24), 0.5);
  EXPECT_GT(longer.sizeHint().width(), 52);
}

// A field disabled while what was typed is checked: left to Qt, its keyboard would go to the next
// button, and a second Return would press it. The holder keeps it meanwhile, and the field gets it back
// only if it had it.
TEST(KeyboardHold, TheHolderKeepsTheKeyboardWhileTheFieldIsDisabled) {
  test::designApplication();
  struct Case {
    const char* name;
    bool fieldFocused;
  };
  for (const Case c : {Case{"the field had the keyboard", true}, Case{"the button had it", false}}) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("Back"), &window);
    button->setDefault(false);
    button->move(0, 40);
    KeyboardHold hold(field, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
    QWidget* had = c.fieldFocused ? static_cast<QWidget*>(field) : button;
    had->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == had; })) << c.name;
    QSignalSpy pressed(button, &QAbstractButton::clicked);

    hold.setInputEnabled(false);
    QApplication::processEvents();
    EXPECT_FALSE(field->isEnabled()) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), c.fieldFocused ? &window : had) << c.name;
    if (c.fieldFocused) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      EXPECT_EQ(pressed.count(), 0) << c.name << ": the Return pressed the button";
    }
    // Disabled twice: the first holder is still remembered.
    hold.setInputEnabled(false);
    hold.setInputEnabled(true);
    QApplication::processEvents();
    EXPECT_TRUE(field->isEnabled()) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), had) << c.name;
  }
}
