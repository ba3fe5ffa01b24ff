#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaleKit/windows/HouseWindowButtons.h"

namespace quorvale {
namespace {

using Button = WindowButtonLayout::Button;
using Placed = WindowButtonLayout::Placed;
constexpr auto close = Button::close;
constexpr auto minimise = Button::minimise;
constexpr auto maximise = Button::maximise;

TEST(WindowButtonLayout, ReadsTheDesktopsSettingSideBySide) {
  const struct {
    const char* setting;
    std::vector<Button> left;
    std::vector<Button> right;
  } cases[] = {
      {"appmenu:minimize,maximize,close", {}, {minimise, maximise, close}},
      {"close,minimize:", {close, minimise}, {}},
      {"close,minimize,maximize:appmenu", {close, minimise, maximise}, {}},
      {"icon,spacer:close", {}, {close}},
      {"minimize,close", {minimise, close}, {}},
      {"", {}, {}},
      {":", {}, {}},
      // Named twice: it stands where it is named first.
      {"close:maximize,close", {close}, {maximise}},
      {"appmenu:bogus,,close", {}, {close}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    const auto layout = WindowButtonLayout::parse(c.setting);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.right, c.right);
  }
  EXPECT_EQ(WindowButtonLayout::standard(), WindowButtonLayout::parse("appmenu:minimize,maximize,close"));
}

TEST(WindowButtonLayout, PlacesTheShownButtonsAndAlwaysAClose) {
  // A window 200 wide: buttons 16 wide, 8 from the edge, 24 from one to the next.
  const struct {
    const char* setting;
    std::vector<Button> shown;
    std::vector<Placed> placed;
  } cases[] = {
      {"appmenu:minimize,maximize,close", {close, minimise}, {{minimise, 152}, {close, 176}}},
      {"appmenu:minimize,maximize,close",
       {close, minimise, maximise},
       {{minimise, 128}, {maximise, 152}, {close, 176}}},
      {"close,minimize:", {close, minimise}, {{close, 8}, {minimise, 32}}},
      {"minimize:close", {close, minimise}, {{minimise, 8}, {close, 176}}},
      // A setting without a close still leaves one, at the right.
      {"appmenu:", {close, minimise}, {{close, 176}}},
      {"minimize:", {close}, {{close, 176}}},
      {"close:", {minimise}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(WindowButtonLayout::parse(c.setting).place(c.shown, 200, 16, 8, 24), c.placed);
  }
}

}  // namespace
}  // namespace quorvale
