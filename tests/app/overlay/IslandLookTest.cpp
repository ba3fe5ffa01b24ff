#include <gtest/gtest.h>

#include <QPainterPath>

#include "QuorvaleUnlock/overlay/IslandLook.h"

namespace quorvale {
namespace {

OverlayLayout notch(double width, double height) {
  // A 1512-wide screen whose camera housing is `width` wide.
  const double side = (1512 - width) / 2;
  return OverlayLayout(1512, height, side, side, 37);
}
OverlayLayout pill(double panel = 26) { return OverlayLayout(1920, 0, std::nullopt, std::nullopt, panel); }

TEST(OverlayRootLook, EachPhaseHasItsLookAndHint) {
  struct Case {
    OverlayPhase phase;
    IslandLook look;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {OverlayPhase::hidden(), IslandLook::closed(), std::nullopt},
      {OverlayPhase::closed(), IslandLook::closed(), std::nullopt},
      {OverlayPhase::scanning(), IslandLook::scanning(), std::nullopt},
      {OverlayPhase::makePrompt(LivenessPrompt::turnHead), IslandLook::scanning(), "Turn your head a little"},
      {OverlayPhase::success(), IslandLook::success(), std::nullopt},
      {OverlayPhase::leaving(), IslandLook::leaving(), std::nullopt},
      {OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("device busy")),
       IslandLook::failure("Camera unavailable"), std::nullopt},
      {OverlayPhase::makeFailure(UnlockFailure::typingFailed("XTest missing")),
       IslandLook::failure("Couldn\u2019t type"), std::nullopt},
      {OverlayPhase::makeFailure(UnlockFailure::notRecognised()), IslandLook::failure("Not recognised"), std::nullopt},
      {OverlayPhase::makeFailure(UnlockFailure::notLive()), IslandLook::failure("Not recognised"), std::nullopt},
      {OverlayPhase::makeFailure(UnlockFailure::passwordRejected()), IslandLook::failure("Password not accepted"),
       std::nullopt},
      {OverlayPhase::makeFailure(UnlockFailure::needsAccessibility()), IslandLook::failure("Needs permission"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    const IslandContent content = OverlayRootRules::content(c.phase);
    EXPECT_EQ(content.look, c.look) << c.look.title;
    EXPECT_EQ(content.hint, c.hint) << c.look.title;
  }
}

TEST(NotchIslandSize, ByLookLayoutAndHover) {
  struct Case {
    const char* name;
    IslandLook look;
    OverlayLayout layout;
    bool hovering;
    QSizeF size;
  };
  const std::vector<Case> cases = {
      {"closed notch", IslandLook::closed(), notch(150, 32), false, {150, 32}},
      {"leaving notch", IslandLook::leaving(), notch(200, 38), true, {200, 38}},
      {"scanning narrow notch", IslandLook::scanning(), notch(150, 32), false, {232, 96}},
      {"success wide notch", IslandLook::success(), notch(200, 32), false, {264, 96}},
      {"failure notch", IslandLook::failure("Not recognised"), notch(200, 32), false, {264, 96}},
      {"failure notch hovered", IslandLook::failure("Not recognised"), notch(200, 32), true, {270, 99}},
      {"scanning hovered does not grow", IslandLook::scanning(), notch(200, 32), true, {264, 96}},
      {"closed pill", IslandLook::closed(), pill(), false, {124, 28}},
      {"scanning pill", IslandLook::scanning(), pill(), false, {232, 92}},
      {"failure pill hovered", IslandLook::failure("x"), pill(), true, {238, 95}},
  };
  for (const Case& c : cases) EXPECT_EQ(NotchIsland::islandSize(c.look, c.layout, c.hovering), c.size) << c.name;
}

TEST(NotchIslandDescribe, ShapeShadowAndContentByLook) {
  struct Case {
    const char* name;
    IslandLook look;
    OverlayLayout layout;
    IslandShape shape;
    double shadow;
    bool content;
  };
  const std::vector<Case> cases = {
      {"closed notch", IslandLook::closed(), notch(200, 32), {7, 10}, 0, false},
      {"leaving notch", IslandLook::leaving(), notch(200, 32), {7, 10}, 0, false},
      {"closed pill: a capsule", IslandLook::closed(), pill(), {0, 14}, 0, false},
      {"open notch", IslandLook::scanning(), notch(200, 32), {12, 26}, 0.35, true},
      {"open pill", IslandLook::failure("x"), pill(), {0, 30}, 0.35, true},
  };
  for (const Case& c : cases) {
    const auto d = NotchIsland::describe(c.look, std::nullopt, c.layout, false);
    EXPECT_EQ(d.shape, c.shape) << c.name;
    EXPECT_DOUBLE_EQ(d.shadowOpacity, c.shadow) << c.name;
    EXPECT_EQ(d.showsContent, c.content) << c.name;
    // The frame adds both shoulders, so the body between them is exactly the island's size.
    EXPECT_DOUBLE_EQ(d.frameSize.width(), d.islandSize.width() + 2 * c.shape.flare) << c.name;
  }
}

TEST(NotchIslandDescribe, ContentStaysOutOfTheNotch) {
  const auto d = NotchIsland::describe(IslandLook::scanning(), std::nullopt, notch(200, 32), false);
  EXPECT_EQ(d.contentRect, QRectF(12, 32, 264, 64));
  EXPECT_DOUBLE_EQ(d.contentBottomPadding, 4);
  const auto p = NotchIsland::describe(IslandLook::scanning(), std::nullopt, pill(), false);
  EXPECT_EQ(p.contentRect, QRectF(0, 0, 232, 92));
  EXPECT_DOUBLE_EQ(p.contentBottomPadding, 0);
}

TEST(NotchIslandDescribe, TextLine) {
  struct Case {
    const char* name;
    IslandLook look;
    std::optional<std::string> hint;
    bool hovering;
    std::optional<std::string> text;
    double opacity;
  };
  const std::vector<Case> cases = {
      {"failure", IslandLook::failure("Password not accepted"), std::nullopt, false, "Password not accepted", 0.6},
      {"failure under the pointer", IslandLook::failure("Password not accepted"), std::nullopt, true, "Try again",
       0.92},
      {"prompt", IslandLook::scanning(), "Turn your head a little", false, "Turn your head a little", 0.6},
      {"scanning", IslandLook::scanning(), std::nullopt, false, std::nullopt, 0},
      {"success", IslandLook::success(), "ignored", true, std::nullopt, 0},
      {"closed", IslandLook::closed(), "ignored", true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto d = NotchIsland::describe(c.look, c.hint, pill(), c.hovering);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_DOUBLE_EQ(d.textOpacity, c.opacity) << c.name;
  }
  EXPECT_TRUE(NotchIsland::describe(IslandLook::scanning(), "hint", pill(), false).textMayShrink);
  EXPECT_FALSE(NotchIsland::describe(IslandLook::failure("x"), std::nullopt, pill(), false).textMayShrink);
}

std::vector<QPainterPath::Element> elements(const QPainterPath& path) {
  std::vector<QPainterPath::Element> list;
  for (int i = 0; i < path.elementCount(); ++i) list.push_back(path.elementAt(i));
  return list;
}

TEST(IslandShapePath, ShouldersAreClampedToTheRectangle) {
  struct Case {
    double flare;
    QRectF rect;
    double f;  // the shoulder actually drawn
  };
  const std::vector<Case> cases = {
      {7, QRectF(0, 0, 214, 20), 7},
      {7, QRectF(0, 0, 214, 10), 5},   // half the height
      {12, QRectF(0, 0, 40, 96), 10},  // a quarter of the width
  };
  for (const Case& c : cases) {
    const auto e = elements(IslandShape{c.flare, 10}.path(c.rect));
    ASSERT_GE(e.size(), 4U);
    // Start at the top-left corner; the left shoulder's control point is (left, top), its end (left, top + f).
    // Qt keeps a quadratic as the equal cubic, whose first control lies 2/3 of the way to the quadratic's.
    EXPECT_EQ(QPointF(e[0].x, e[0].y), c.rect.topLeft());
    EXPECT_EQ(e[1].type, QPainterPath::CurveToElement);
    EXPECT_NEAR(e[1].x, c.rect.left() + c.f * 2 / 3, 1e-9) << c.flare << " " << c.rect.height();
    EXPECT_NEAR(e[1].y, c.rect.top(), 1e-9);
    EXPECT_NEAR(e[2].x, c.rect.left() + c.f, 1e-9);
    EXPECT_NEAR(e[2].y, c.rect.top() + c.f / 3, 1e-9);
    EXPECT_EQ(QPointF(e[3].x, e[3].y), QPointF(c.rect.left() + c.f, c.rect.top() + c.f));
  }
}

TEST(IslandShapePath, BodyHangsBetweenTheShouldersAndTheTopSpansTheWidth) {
  const QRectF rect(10, 0, 288, 96);
  const QPainterPath path = IslandShape{12, 26}.path(rect);
  EXPECT_EQ(path.boundingRect(), rect);
  // Inside the body near the bottom, outside beside it under the shoulders.
  EXPECT_TRUE(path.contains(QPointF(10 + 144, 90)));
  EXPECT_FALSE(path.contains(QPointF(10 + 5, 60)));
  EXPECT_TRUE(path.contains(QPointF(10 + 12.5, 60)));
  // The bottom corners are rounded by 26.
  EXPECT_FALSE(path.contains(QPointF(10 + 12 + 3, 93)));
  EXPECT_TRUE(path.contains(QPointF(10 + 12 + 26, 94)));
}

TEST(IslandShapePath, TinyShoulderDrawsARoundedRectangle) {
  const QRectF rect(0, 0, 124, 28);
  const QPainterPath path = IslandShape{0.4, 30}.path(rect);
  EXPECT_EQ(path.boundingRect(), rect);
  // A capsule: the radius is held to half the height, so the corners are cut away.
  EXPECT_FALSE(path.contains(QPointF(1, 1)));
  EXPECT_FALSE(path.contains(QPointF(1, 27)));
  EXPECT_TRUE(path.contains(QPointF(14, 14)));
  // No shoulders: the top corners are as round as the bottom ones.
  EXPECT_FALSE(path.contains(QPointF(123, 1)));
}

}  // namespace
}  // namespace quorvale
