#include <gtest/gtest.h>

#include "QuorvaleKit/windows/MenuBarClickRules.h"

namespace quorvale {
namespace {

using Step = MenuBarClickRules::Step;

MenuBarClickRules rules(bool open, std::optional<double> closedAt) {
  MenuBarClickRules r;
  r.isOpen = open;
  r.closedByClickAt = closedAt;
  return r;
}

TEST(MenuBarClickRules, StepTableForClicksAndBeginningSessions) {
  const struct {
    MenuBarClickRules rules;
    double now;
    Step click;
    Step sessionBegan;
  } cases[] = {
      {rules(false, std::nullopt), 5.0, Step::open, Step::open},
      {rules(true, std::nullopt), 5.0, Step::close, Step::endSession},
      {rules(true, 100.0), 100.1, Step::close, Step::endSession},  // open wins over a recent close
      {rules(false, 100.0), 100.0, Step::none, Step::endSession},
      {rules(false, 100.0), 100.1, Step::none, Step::endSession},
      {rules(false, 100.0), 100.39, Step::none, Step::endSession},
      {rules(false, 100.0), 100.4, Step::open, Step::open},
      {rules(false, 0.0), 0.4, Step::open, Step::open},  // exactly the window is not recent
      {rules(false, 100.0), 100.5, Step::open, Step::open},
      {rules(false, 100.0), 99.0, Step::none, Step::endSession},  // a clock reading before the close
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "open " << c.rules.isOpen << " now " << c.now);
    EXPECT_EQ(c.rules.stepForClick(c.now), c.click);
    EXPECT_EQ(c.rules.stepForSessionBegan(c.now), c.sessionBegan);
  }
}

TEST(MenuBarClickRules, EndingSessionClosesUnlessPressedInsideThePanel) {
  const struct {
    bool open;
    bool inPanel;
    bool mouseDown;
    Step step;
  } cases[] = {
      {false, false, false, Step::none}, {false, true, true, Step::none},  {false, true, false, Step::none},
      {true, true, true, Step::none},    {true, true, false, Step::close}, {true, false, true, Step::close},
      {true, false, false, Step::close},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules(c.open, 100.0).stepForSessionEnded(c.inPanel, c.mouseDown), c.step)
        << c.open << c.inPanel << c.mouseDown;
  }
}

TEST(MenuBarClickRules, JustClosedNeedsARecordedClickClose) {
  for (const double now : {-1.0, 0.0, 0.1, 1e9}) EXPECT_FALSE(MenuBarClickRules().justClosed(now)) << now;
  EXPECT_TRUE(rules(false, 10.0).justClosed(10.2));
  EXPECT_FALSE(rules(false, 10.0).justClosed(10.4));
}

TEST(MenuBarClickRules, ClosingRecordsOnlyClickClosesOfAnOpenPanel) {
  MenuBarClickRules r;
  EXPECT_EQ(r, MenuBarClickRules());
  r.opened();
  EXPECT_TRUE(r.closed(true, 100.0));
  EXPECT_EQ(r, rules(false, 100.0));
  EXPECT_EQ(r.stepForClick(100.39), Step::none);
  EXPECT_EQ(r.stepForClick(100.4), Step::open);

  // A close of an already closed panel changes nothing, click flag or not.
  EXPECT_FALSE(r.closed(true, 200.0));
  EXPECT_EQ(r, rules(false, 100.0));

  // Opening keeps the old time; a close without the click flag keeps it too.
  r.opened();
  EXPECT_EQ(r, rules(true, 100.0));
  EXPECT_TRUE(r.closed(false, 300.0));
  EXPECT_EQ(r, rules(false, 100.0));

  MenuBarClickRules fresh;
  fresh.opened();
  EXPECT_TRUE(fresh.closed(false, 100.0));
  EXPECT_FALSE(fresh.closedByClickAt.has_value());
  EXPECT_EQ(fresh.stepForClick(100.1), Step::open);
}

TEST(MenuBarClickRules, EqualityComparesBothFields) {
  EXPECT_NE(rules(true, std::nullopt), rules(false, std::nullopt));
  EXPECT_NE(rules(false, 1.0), rules(false, std::nullopt));
  EXPECT_NE(rules(false, 1.0), rules(false, 2.0));
  EXPECT_EQ(rules(false, 1.0), rules(false, 1.0));
}

}  // namespace
}  // namespace quorvale
