#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaleKit/windows/MenuBarItemClicks.h"
#include "tests/support/PretendStatusItem.h"

namespace quorvale {
namespace {

// The owner and the platform around one MenuBarItemClicks, recording every call in order.
struct Harness {
  explicit Harness(bool sessions) {
    system.usesSessions = sessions;
    system.cancelSession = [this] { trace.push_back("cancel"); };
    system.highlight = [this](bool on) { trace.push_back(on ? "highlight on" : "highlight off"); };
    system.mouseIsDown = [this] { return mouseDown; };
    system.now = [this] { return now; };
    system.later = [this](std::function<void()> f) { later.push_back(std::move(f)); };
    actions.open = [this] {
      trace.push_back("open");
      return opens;
    };
    actions.close = [this] {
      trace.push_back("close");
      if (onClose) onClose();
    };
    actions.pointerIsInPanel = [this] { return inPanel; };
  }

  void runLater() {
    auto pending = std::move(later);
    later.clear();
    for (auto& f : pending) f();
  }
  std::vector<std::string> take() { return std::exchange(trace, {}); }

  MenuBarItemClicks::System system;
  MenuBarItemClicks::Actions actions;
  std::vector<std::string> trace;
  std::vector<std::function<void()>> later;
  std::function<void()> onClose;
  bool opens = true;
  bool mouseDown = false;
  bool inPanel = false;
  double now = 100.0;
};

using Trace = std::vector<std::string>;

TEST(MenuBarItemClicks, ClicksOpenAndCloseWithTheHighlightSetAgainOneTurnLater) {
  Harness h(false);
  MenuBarItemClicks clicks(h.actions, h.system);
  clicks.clickedButton();
  EXPECT_TRUE(clicks.rules().isOpen);
  EXPECT_EQ(h.take(), (Trace{"open", "highlight on"}));
  h.runLater();
  EXPECT_EQ(h.take(), (Trace{"highlight on"}));

  h.now = 101.0;
  clicks.clickedButton();
  EXPECT_FALSE(clicks.rules().isOpen);
  EXPECT_EQ(h.take(), (Trace{"close", "highlight off"}));
  h.runLater();
  EXPECT_EQ(h.take(), (Trace{"highlight off"}));
}

TEST(MenuBarItemClicks, ClickCloseWithTheButtonDownBlocksTheBounce) {
  const struct {
    const char* name;
    bool mouseDown;
    double secondClickAt;
    bool reopens;
  } cases[] = {
      {"button down, click 0.2 s later", true, 100.2, false},
      {"button down, click 0.4 s later", true, 100.4, true},
      {"button up, click right after", false, 100.05, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(false);
    MenuBarItemClicks clicks(h.actions, h.system);
    clicks.clickedButton();
    h.mouseDown = c.mouseDown;
    clicks.clickedButton();  // closes at 100.0
    EXPECT_EQ(clicks.rules().closedByClickAt.has_value(), c.mouseDown);
    h.mouseDown = false;
    h.now = c.secondClickAt;
    h.take();
    clicks.clickedButton();
    EXPECT_EQ(clicks.rules().isOpen, c.reopens);
    EXPECT_EQ(h.take(), (c.reopens ? Trace{"open", "highlight on"} : Trace{}));
  }
}

TEST(MenuBarItemClicks, PanelClosingItselfOnAPressOutsideIsNotReopenedByTheRelease) {
  Harness h(false);
  MenuBarItemClicks clicks(h.actions, h.system);
  clicks.clickedButton();
  // The press on the item closes the panel from the outside while the button is down.
  h.mouseDown = true;
  clicks.panelDidClose();
  h.mouseDown = false;
  h.now = 100.3;
  h.take();
  clicks.clickedButton();  // the release on the item
  EXPECT_FALSE(clicks.rules().isOpen);
  EXPECT_EQ(h.take(), Trace{});
}

TEST(MenuBarItemClicks, ClosingAClosedPanelAsksNothingOfTheOwner) {
  for (const bool sessions : {false, true}) {
    Harness h(sessions);
    MenuBarItemClicks clicks(h.actions, h.system);
    clicks.closePanel();
    clicks.panelDidClose();
    EXPECT_EQ(h.take(), Trace{}) << sessions;
    EXPECT_EQ(clicks.rules(), MenuBarClickRules());
  }
}

TEST(MenuBarItemClicks, OwnerReportingItsOwnCloseIsRecordedOnce) {
  for (const bool sessions : {false, true}) {
    SCOPED_TRACE(sessions ? "sessions" : "clicks");
    Harness h(sessions);
    MenuBarItemClicks clicks(h.actions, h.system);
    h.onClose = [&] { clicks.panelDidClose(); };
    clicks.openPanel();
    h.take();
    h.mouseDown = true;
    clicks.closePanel();
    EXPECT_EQ(clicks.rules().closedByClickAt, 100.0);
    EXPECT_EQ(h.take(), sessions ? (Trace{"close", "cancel"}) : (Trace{"close", "highlight off"}));
  }
}

TEST(MenuBarItemClicks, RefusedOpenLogsAndCancelsTheSession) {
  for (const bool sessions : {false, true}) {
    Harness h(sessions);
    h.opens = false;
    MenuBarItemClicks clicks(h.actions, h.system);
    std::vector<std::string> lines;
    clicks.setLog([&](const std::string& line) { lines.push_back(line); });
    clicks.openPanel();
    EXPECT_FALSE(clicks.rules().isOpen);
    EXPECT_EQ(lines, std::vector<std::string>{"the panel didn't open"});
    EXPECT_EQ(h.take(), sessions ? (Trace{"open", "cancel"}) : (Trace{"open"}));
  }
}

TEST(MenuBarItemClicks, PanelOpenedElsewhereIsKnownWithoutCallingTheOwner) {
  Harness h(false);
  MenuBarItemClicks clicks(h.actions, h.system);
  clicks.panelDidOpen();
  EXPECT_TRUE(clicks.rules().isOpen);
  EXPECT_EQ(h.take(), Trace{"highlight on"});
  clicks.clickedButton();
  EXPECT_EQ(h.take(), (Trace{"close", "highlight off"}));
}

TEST(MenuBarItemClicks, SessionBeginningRightAfterAClickCloseIsCancelled) {
  Harness h(true);
  MenuBarItemClicks clicks(h.actions, h.system);
  std::vector<std::string> lines;
  clicks.setLog([&](const std::string& line) { lines.push_back(line); });
  clicks.sessionBegan();
  EXPECT_EQ(h.take(), Trace{"open"});  // no highlighting in sessions mode
  h.mouseDown = true;
  h.inPanel = false;
  clicks.sessionEnded();
  EXPECT_EQ(h.take(), (Trace{"close", "cancel"}));
  h.mouseDown = false;
  h.now = 100.1;
  clicks.sessionBegan();
  EXPECT_FALSE(clicks.rules().isOpen);
  EXPECT_EQ(h.take(), Trace{"cancel"});
  h.now = 100.5;
  clicks.sessionBegan();
  EXPECT_TRUE(clicks.rules().isOpen);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "session began, open false, just closed false",
                       "session ended, open true, in panel false, mouse down true",
                       "session began, open false, just closed true",
                       "session began, open false, just closed false",
                   }));
}

TEST(MenuBarItemClicks, SessionEndingWithAPressInsideThePanelKeepsItOpen) {
  const struct {
    bool inPanel;
    bool mouseDown;
    Trace trace;
  } cases[] = {
      {true, true, {}},
      {true, false, {"close", "cancel"}},
      {false, true, {"close", "cancel"}},
  };
  for (const auto& c : cases) {
    Harness h(true);
    MenuBarItemClicks clicks(h.actions, h.system);
    clicks.sessionBegan();
    h.take();
    h.inPanel = c.inPanel;
    h.mouseDown = c.mouseDown;
    clicks.sessionEnded();
    EXPECT_EQ(h.take(), c.trace) << c.inPanel << c.mouseDown;
    EXPECT_EQ(clicks.rules().isOpen, c.trace.empty());
  }
}

TEST(MenuBarItemClicks, SessionBeginningWhileOpenEndsItAndClosesThePanel) {
  Harness h(true);
  MenuBarItemClicks clicks(h.actions, h.system);
  clicks.sessionBegan();
  h.take();
  clicks.sessionBegan();
  EXPECT_FALSE(clicks.rules().isOpen);
  EXPECT_EQ(h.take(), (Trace{"cancel", "close", "cancel"}));
}

TEST(MenuBarItemClicks, NoLogTextIsBuiltWithoutALog) {
  Harness h(true);
  int nowReads = 0;
  h.system.now = [&] {
    ++nowReads;
    return 100.0;
  };
  MenuBarItemClicks clicks(h.actions, h.system);
  clicks.sessionBegan();
  EXPECT_EQ(nowReads, 1);  // the log's second clock reading is skipped
  clicks.setLog([](const std::string&) {});
  clicks.sessionBegan();  // open: ends the session and closes (one more reading for the close)
  EXPECT_EQ(nowReads, 4);
}

TEST(MenuBarItemClicks, WiresTheItemAndUnwiresItWhenClicksAreSwitchedOff) {
  auto item = std::make_shared<test::PretendStatusItem>();
  Harness h(false);
  MenuBarItemClicks clicks(item, h.actions);
  EXPECT_FALSE(clicks.system().usesSessions);
  ASSERT_TRUE(item->click());
  EXPECT_TRUE(clicks.rules().isOpen);
  EXPECT_EQ(item->highlights, std::vector<bool>{true});
  EXPECT_EQ(h.take(), Trace{"open"});

  clicks.setTakesClicks(false);
  EXPECT_FALSE(clicks.rules().isOpen);  // switching off closed the panel first
  EXPECT_EQ(h.take(), Trace{"close"});
  EXPECT_FALSE(item->click());
  EXPECT_EQ(item->style, 0u);

  clicks.setTakesClicks(true);
  EXPECT_EQ(item->style, 0x0cu);
  ASSERT_TRUE(item->click());
  EXPECT_EQ(h.take(), Trace{"open"});

  // The first saved style stays: a second switch-off neither saves the empty one nor a later one.
  clicks.setTakesClicks(false);
  clicks.setTakesClicks(true);
  EXPECT_EQ(item->style, 0x0cu);
  item->style = 0x04;
  clicks.setTakesClicks(false);
  EXPECT_EQ(item->style, 0u);
  clicks.setTakesClicks(true);
  EXPECT_EQ(item->style, 0x0cu);
}

TEST(MenuBarItemClicks, ItemWithoutButtonOrGoneLeavesTheRulesWorking) {
  auto item = std::make_shared<test::PretendStatusItem>();
  item->button = false;
  Harness h(false);
  MenuBarItemClicks clicks(item, h.actions);
  EXPECT_FALSE(item->click());
  clicks.openPanel();
  EXPECT_TRUE(clicks.rules().isOpen);
  EXPECT_TRUE(item->highlights.empty());

  item.reset();
  clicks.closePanel();
  clicks.setTakesClicks(false);
  EXPECT_FALSE(clicks.rules().isOpen);
}

TEST(MenuBarItemClicks, SessionsModeWiresTheSessionHandlersAndNotTheButton) {
  auto item = std::make_shared<test::PretendStatusItem>();
  Harness h(true);
  MenuBarItemClicks unwired(h.actions, h.system);
  EXPECT_FALSE(item->sessionBegan);  // this constructor touches no item

  MenuBarItemClicks clicks(item, h.actions, h.system);
  ASSERT_TRUE(item->sessionBegan);
  ASSERT_TRUE(item->sessionEnded);
  EXPECT_FALSE(item->clickHandler);
  item->sessionBegan();
  EXPECT_TRUE(clicks.rules().isOpen);
  item->sessionEnded();
  EXPECT_FALSE(clicks.rules().isOpen);
  EXPECT_TRUE(item->highlights.empty());
  EXPECT_EQ(h.take(), (Trace{"open", "close", "cancel"}));

  clicks.setTakesClicks(false);
  EXPECT_FALSE(item->sessionBegan);
  EXPECT_EQ(item->style, 0x0cu);  // the button is not touched in this mode
  clicks.setTakesClicks(true);
  EXPECT_TRUE(item->sessionBegan);
}

TEST(MenuBarItemClicks, DefaultHooksReachTheItemWeakly) {
  auto item = std::make_shared<test::PretendStatusItem>();
  const auto system = MenuBarItemClicks::defaultSystem(item);
  EXPECT_FALSE(system.usesSessions);
  system.cancelSession();
  system.highlight(true);
  EXPECT_EQ(item->cancels, 1);
  EXPECT_EQ(item->highlights, std::vector<bool>{true});
  const double before = system.now();
  EXPECT_GE(system.now(), before);
  item.reset();
  system.cancelSession();  // gone: nothing to reach, and no crash
  system.highlight(false);
}

}  // namespace
}  // namespace quorvale
