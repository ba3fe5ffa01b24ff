#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>

#include "QuorvaleKit/windows/MenuBarPanelWindow.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

using Kind = MenuBarPanelEvent::Kind;

MenuBarPanelEvent event(Kind kind, int clickCount = 1) {
  MenuBarPanelEvent e;
  e.kind = kind;
  e.location = {42.5, 17};
  e.modifiers = Qt::ShiftModifier;
  e.timestamp = 123456;
  e.clickCount = clickCount;
  e.pressure = 0.3;
  return e;
}

TEST(MenuBarPressGuard, PairedEventsPassUnchanged) {
  MenuBarPressGuard guard;
  for (const Kind kind : {Kind::leftDown, Kind::other, Kind::leftUp}) {
    const auto out = guard.events(event(kind));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], event(kind));
    EXPECT_EQ(guard.pressed, kind == Kind::leftDown || kind == Kind::other);
  }
}

TEST(MenuBarPressGuard, UnpairedReleaseGetsABuiltPressFirst) {
  const struct {
    int clickCount;
    int builtClickCount;
  } cases[] = {{1, 1}, {2, 2}, {0, 1}, {3, 3}};
  for (const auto& c : cases) {
    MenuBarPressGuard guard;
    const MenuBarPanelEvent up = event(Kind::leftUp, c.clickCount);
    const auto out = guard.events(up);
    ASSERT_EQ(out.size(), 2u) << c.clickCount;
    MenuBarPanelEvent expected = up;
    expected.kind = Kind::leftDown;
    expected.clickCount = c.builtClickCount;
    expected.pressure = 1.0;
    expected.built = true;
    EXPECT_EQ(out[0], expected) << c.clickCount;
    EXPECT_EQ(out[1], up);
    EXPECT_FALSE(guard.pressed);
  }
}

TEST(MenuBarPressGuard, RepeatedPressesAndOtherEventsKeepTheState) {
  MenuBarPressGuard guard;
  guard.events(event(Kind::leftDown));
  EXPECT_EQ(guard.events(event(Kind::leftDown)).size(), 1u);
  EXPECT_TRUE(guard.pressed);
  EXPECT_EQ(guard.events(event(Kind::other)).size(), 1u);
  EXPECT_TRUE(guard.pressed);
  EXPECT_EQ(guard.events(event(Kind::leftUp)).size(), 1u);
  EXPECT_FALSE(guard.pressed);
  MenuBarPressGuard idle;
  idle.events(event(Kind::other));
  EXPECT_FALSE(idle.pressed);
}

TEST(MenuBarPanelWindow, IsAFramelessTranslucentToolWindowAboveTheOthers) {
  test::designApplication();
  MenuBarPanelWindow panel({320, 240});
  EXPECT_EQ(panel.geometry(), QRect(0, 0, 320, 240));
  const Qt::WindowFlags flags = panel.windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_AlwaysShowToolTips));
  EXPECT_FALSE(panel.testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_FALSE(panel.testAttribute(Qt::WA_QuitOnClose));
  EXPECT_TRUE(panel.takesKey());
  EXPECT_TRUE(panel.canBecomeKeyWindow());
}

TEST(MenuBarPanelWindow, AlwaysDrawsWithTheActiveColours) {
  test::designApplication();
  MenuBarPanelWindow panel({100, 100});
  QPalette p = panel.palette();
  p.setColor(QPalette::Active, QPalette::Button, QColor(10, 200, 30));
  p.setColor(QPalette::Inactive, QPalette::Button, QColor(90, 90, 90));
  panel.setPalette(p);
  EXPECT_EQ(panel.palette().color(QPalette::Inactive, QPalette::Button), QColor(10, 200, 30));
  EXPECT_EQ(panel.palette().color(QPalette::Inactive, QPalette::WindowText),
            panel.palette().color(QPalette::Active, QPalette::WindowText));
}

TEST(MenuBarPanelWindow, TakesKeyDecidesFocusAndSurvivesClosing) {
  test::designApplication();
  MenuBarPanelWindow panel({100, 100});
  panel.show();
  panel.setTakesKey(false);
  EXPECT_FALSE(panel.canBecomeKeyWindow());
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.isVisible());  // the new flags do not hide a shown panel
  panel.close();
  panel.show();
  EXPECT_FALSE(panel.takesKey());
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  panel.setTakesKey(true);
  EXPECT_TRUE(panel.canBecomeKeyWindow());
  EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// Sends one left-button event to the panel's native window, as the platform would.
void sendLeft(MenuBarPanelWindow& panel, QEvent::Type type, QPointF at) {
  const QPointF global = panel.mapToGlobal(at);
  QMouseEvent e(type, at, at, global, Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(Qt::NoButton),
                Qt::NoModifier);
  QCoreApplication::sendEvent(panel.windowHandle(), &e);
}

TEST(MenuBarPanelWindow, ReleaseWithoutItsPressStillClicksAButton) {
  test::designApplication();
  const struct {
    const char* name;
    bool press;
  } cases[] = {{"whole click", true}, {"release only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuBarPanelWindow panel({200, 100});
    auto* button = new QPushButton(QStringLiteral("Pause"), &panel);
    button->setGeometry(20, 20, 120, 40);
    panel.show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    if (c.press) sendLeft(panel, QEvent::MouseButtonPress, {60, 40});
    EXPECT_EQ(panel.pressGuard().pressed, c.press);
    sendLeft(panel, QEvent::MouseButtonRelease, {60, 40});
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(panel.pressGuard().pressed);
  }
}

TEST(MenuBarPanelWindow, PlainWidgetIgnoresAStrayRelease) {
  // The fault the guard repairs: without it a lone release clicks nothing.
  test::designApplication();
  QWidget plain;
  plain.resize(200, 100);
  auto* button = new QPushButton(QStringLiteral("Pause"), &plain);
  button->setGeometry(20, 20, 120, 40);
  plain.show();
  QSignalSpy clicked(button, &QPushButton::clicked);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(60, 40), QPointF(60, 40), plain.mapToGlobal(QPointF(60, 40)),
                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(plain.windowHandle(), &up);
  EXPECT_EQ(clicked.count(), 0);
}

}  // namespace
}  // namespace quorvale
