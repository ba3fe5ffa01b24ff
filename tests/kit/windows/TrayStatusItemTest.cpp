#include <gtest/gtest.h>

#include "QuorvaleKit/windows/linux/TrayStatusItem.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

QSystemTrayIcon& trayOf(TrayStatusItem& item) {
  auto* tray = item.findChild<QSystemTrayIcon*>();
  EXPECT_NE(tray, nullptr);
  return *tray;
}

TEST(TrayStatusItem, LeftRightAndDoubleClicksAreClicksAndTheMiddleButtonIsNot) {
  test::designApplication();
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    int clicks;
  } cases[] = {
      {QSystemTrayIcon::Trigger, 1},     {QSystemTrayIcon::Context, 1}, {QSystemTrayIcon::DoubleClick, 1},
      {QSystemTrayIcon::MiddleClick, 0}, {QSystemTrayIcon::Unknown, 0},
  };
  for (const auto& c : cases) {
    TrayStatusItem item;
    int clicks = 0;
    item.setClickHandler([&] { ++clicks; });
    emit trayOf(item).activated(c.reason);
    EXPECT_EQ(clicks, c.clicks) << c.reason;
    item.setClickHandler({});
    emit trayOf(item).activated(c.reason);
    EXPECT_EQ(clicks, c.clicks) << c.reason;
  }
}

TEST(TrayStatusItem, HandlerMayUnwireTheItemWhileItRuns) {
  test::designApplication();
  TrayStatusItem item;
  int clicks = 0;
  item.setClickHandler([&] {
    ++clicks;
    item.setClickHandler({});
  });
  emit trayOf(item).activated(QSystemTrayIcon::Trigger);
  emit trayOf(item).activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicks, 1);
}

TEST(TrayStatusItem, ReportsVisibilityChangesAndCarriesTheLabel) {
  test::designApplication();
  TrayStatusItem item;
  std::vector<bool> seen;
  item.setVisibilityHandler([&](bool v) { seen.push_back(v); });
  EXPECT_FALSE(item.isVisible());
  item.setVisible(true);
  item.setVisible(true);
  item.setVisible(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  item.setAccessibilityLabel(QStringLiteral("Quorvale Clock"));
  EXPECT_EQ(trayOf(item).toolTip(), QStringLiteral("Quorvale Clock"));
  item.highlight(true);
  EXPECT_TRUE(item.highlighted());
  // No tray here tells where the item sits.
  EXPECT_FALSE(item.buttonFrame().has_value());
  EXPECT_TRUE(item.hasButton());
}

}  // namespace
}  // namespace quorvale
