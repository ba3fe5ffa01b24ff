// The fairness tool's arithmetic on made-up embeddings in the plane: who is saved and who probes,
// the matcher's rule as a score, the rates per group, the worst group and the thresholds for a target.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/faces/GroupFairness.h"

namespace quorvale {
namespace {

using GroupFairness::Photo;

// A unit vector at `degrees` in the plane: the cosine of two is the cosine of their angle's difference.
std::vector<float> at(double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  return {float(std::cos(r)), float(std::sin(r))};
}
float cosDeg(double degrees) { return float(std::cos(degrees * std::numbers::pi / 180)); }

const std::string kModel = "made-up";

// Two photos saved per person. Group "a": ann saved at 0° and 40° (template at 20°), probes at 0° and 60°;
// bo saved at 100° twice, probe at 95°. Group "b": cy saved at 180° twice, probe at 170°; di saved at 270°
// twice, probe at 265°; ed has only the two saved photos, so takes no part.
std::vector<Photo> table() {
  return {{"b", "cy", at(180)}, {"a", "ann", at(0)},  {"a", "ann", at(40)}, {"a", "ann", at(0)},  {"a", "ann", at(60)},
          {"a", "bo", at(100)}, {"a", "bo", at(100)}, {"a", "bo", at(95)},  {"b", "cy", at(180)}, {"b", "cy", at(170)},
          {"b", "di", at(270)}, {"b", "di", at(270)}, {"b", "di", at(265)}, {"b", "ed", at(10)},  {"b", "ed", at(10)}};
}

TEST(GroupFairness, ScoresEachProbeAgainstItsOwnFaceAndItsGroupsOthers) {
  const auto groups = GroupFairness::score(table(), 2, kModel);
  ASSERT_EQ(groups.size(), 2u);
  const auto& a = groups[0];
  EXPECT_EQ(a.group, "a");
  EXPECT_EQ(a.people, 2u);
  // The lower of template and best-sample similarity: ann's 0° probe is 20° from her template though it
  // equals a saved photo; her 60° probe is 40° from the template and 20° from the nearest photo.
  const std::vector<float> genuine{cosDeg(40), cosDeg(20), cosDeg(5)};
  ASSERT_EQ(a.genuine.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a.genuine[i], genuine[i], 1e-6) << i;
  // ann's probes against bo (100°): 100° and 40°; bo's probe against ann: 75° from her template, 55° from her
  // nearest photo.
  const std::vector<float> strangers{cosDeg(100), cosDeg(75), cosDeg(40)};
  ASSERT_EQ(a.strangers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a.strangers[i], strangers[i], 1e-6) << i;
  // Ed, with nothing left to probe, is neither counted nor anyone's stranger.
  EXPECT_EQ(groups[1].people, 2u);
  EXPECT_EQ(groups[1].genuine.size(), 2u);
  EXPECT_EQ(groups[1].strangers.size(), 2u);
}

TEST(GroupFairness, AScoreAtOrAboveTheThresholdIsWhatTheMatcherAccepts) {
  FaceIdentity ann;
  ann.modelIdentifier = kModel;
  ann.dimension = 2;
  ann.samples = {FaceSample{at(0), {}, 0, {}}, FaceSample{at(40), {}, 0, {}}};
  const MatchThresholds wide{-1, 0, 1, -1, 1};
  const auto groups =
      GroupFairness::score({{"g", "ann", at(0)}, {"g", "ann", at(40)}, {"g", "ann", at(60)}}, 2, kModel);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].genuine.size(), 1u);
  const float s = groups[0].genuine[0];
  EXPECT_TRUE(FaceMatcher::match(at(60), {ann}, kModel, s, wide).has_value());
  EXPECT_FALSE(FaceMatcher::match(at(60), {ann}, kModel, std::nextafter(s, 2.0F), wide).has_value());
  EXPECT_EQ(GroupFairness::ratesAt(groups, s)[0].falseRefusals, 0u);
  EXPECT_EQ(GroupFairness::ratesAt(groups, std::nextafter(s, 2.0F))[0].falseRefusals, 1u);
}

TEST(GroupFairness, CountsRatesPerGroupAndFindsTheWorst) {
  const auto groups = GroupFairness::score(table(), 2, kModel);
  struct Case {
    float threshold;
    std::size_t refusalsA, acceptsA, refusalsB, acceptsB;
    std::optional<std::size_t> worst;
  };
  const Case cases[] = {
      {cosDeg(45), 0, 1, 0, 0, 0},                          // ann's far probe passes, and as bo (40° from it) too
      {cosDeg(30), 1, 0, 0, 0, 0},                          // nobody accepted: the first group of equals is the worst
      {cosDeg(80), 0, 2, 0, 0, 0}, {0.05F, 0, 2, 0, 1, 0},  // a's 2 of 3 against b's 1 of 2
      {-1.0F, 0, 3, 0, 2, 0},                               // everything accepted: a comes first of the equals
      {cosDeg(4), 3, 0, 2, 0, 0},
  };
  for (const auto& c : cases) {
    const auto rates = GroupFairness::ratesAt(groups, c.threshold);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].falseRefusals, c.refusalsA) << c.threshold;
    EXPECT_EQ(rates[0].falseAccepts, c.acceptsA) << c.threshold;
    EXPECT_EQ(rates[1].falseRefusals, c.refusalsB) << c.threshold;
    EXPECT_EQ(rates[1].falseAccepts, c.acceptsB) << c.threshold;
    EXPECT_EQ(GroupFairness::worstGroup(rates), c.worst) << c.threshold;
    const auto all = GroupFairness::pooled(rates, "everyone");
    EXPECT_EQ(all.people, 4u);
    EXPECT_EQ(all.genuine, 5u);
    EXPECT_EQ(all.strangers, 5u);
    EXPECT_EQ(all.falseRefusals, c.refusalsA + c.refusalsB);
    EXPECT_EQ(all.falseAccepts, c.acceptsA + c.acceptsB);
  }
  // A stranger exactly at the threshold is accepted, as the matcher accepts at or above it.
  const float closest = groups[0].strangers.back();
  EXPECT_EQ(GroupFairness::ratesAt(groups, closest)[0].falseAccepts, 1u);
  EXPECT_EQ(GroupFairness::ratesAt(groups, std::nextafter(closest, 2.0F))[0].falseAccepts, 0u);
  // A group whose stranger is closer than any of a's is the worst once it accepts.
  auto moved = groups;
  moved[1].strangers = {0.1F, 0.99F};
  EXPECT_EQ(GroupFairness::worstGroup(GroupFairness::ratesAt(moved, 0.95F)), 1u);
  EXPECT_EQ(GroupFairness::worstGroup(GroupFairness::ratesAt(moved, 0.5F)), 1u);  // 1 of 2 above 1 of 3
}

TEST(GroupFairness, FindsTheThresholdForATargetInEveryGroup) {
  auto groups = GroupFairness::score(table(), 2, kModel);
  // No stranger at all: just above a's closest stranger (40°), b's being farther.
  EXPECT_EQ(GroupFairness::thresholdForWorstGroup(groups, 0), std::nextafter(groups[0].strangers.back(), 2.0F));
  // One in three may pass in a, none in b (one in two is more than a third): b's closest decides.
  groups[1].strangers = {0.2F, 0.3F};
  EXPECT_EQ(GroupFairness::thresholdForWorstGroup(groups, 0.34), std::nextafter(0.3F, 2.0F));
  // Half may pass: a's second closest (75°) against b's second closest (0.2).
  EXPECT_EQ(GroupFairness::thresholdForWorstGroup(groups, 0.5), std::nextafter(groups[0].strangers[1], 2.0F));
  EXPECT_EQ(GroupFairness::thresholdForWorstGroup(groups, 1), -1.0F);
  for (double target : {0.0, 0.34, 0.5}) {
    const float t = *GroupFairness::thresholdForWorstGroup(groups, target);
    for (const auto& r : GroupFairness::ratesAt(groups, t)) EXPECT_LE(r.falseAcceptRate(), target);
    // Any lower threshold lets some group past the target.
    bool over = false;
    for (const auto& r : GroupFairness::ratesAt(groups, std::nextafter(t, -2.0F)))
      over = over || r.falseAcceptRate() > target;
    EXPECT_TRUE(over) << target;
  }
  EXPECT_EQ(GroupFairness::thresholdForWorstGroup({}, 0.001), std::nullopt);
}

TEST(GroupFairness, FindsTheThresholdForATargetOfRefusals) {
  const auto groups = GroupFairness::score(table(), 2, kModel);
  // Pooled genuine scores: 40°, 20°, 10°, 5°, 5° from the template (ascending cosines).
  EXPECT_NEAR(*GroupFairness::thresholdForRefusals(groups, 0), cosDeg(40), 1e-6);
  EXPECT_NEAR(*GroupFairness::thresholdForRefusals(groups, 0.2), cosDeg(20), 1e-6);
  EXPECT_NEAR(*GroupFairness::thresholdForRefusals(groups, 0.5), cosDeg(10), 1e-6);
  EXPECT_EQ(GroupFairness::thresholdForRefusals(groups, 1), 1.0F);
  for (double target : {0.0, 0.2, 0.5}) {
    const float t = *GroupFairness::thresholdForRefusals(groups, target);
    const auto all = GroupFairness::pooled(GroupFairness::ratesAt(groups, t), "everyone");
    EXPECT_LE(all.falseRefusalRate(), target);
    EXPECT_GT(GroupFairness::pooled(GroupFairness::ratesAt(groups, std::nextafter(t, 2.0F)), "").falseRefusalRate(),
              target);
  }
  EXPECT_EQ(GroupFairness::thresholdForRefusals({}, 0.03), std::nullopt);
}

TEST(GroupFairness, ReportsEachStrictnessClampedThenTheTargets) {
  const auto groups = GroupFairness::score(table(), 2, kModel);
  const MatchThresholds model{0.5F, 0.7F, 0.99F, 0.6F, 0.95F};
  const auto report = GroupFairness::measure(groups, kModel, 2, model, 0, 0);
  ASSERT_EQ(report.rows.size(), 5u);
  EXPECT_EQ(report.rows[0].label, "relaxed");
  EXPECT_EQ(report.rows[0].threshold, 0.6F);  // raised to the minimum
  EXPECT_EQ(report.rows[1].threshold, 0.7F);
  EXPECT_EQ(report.rows[2].threshold, 0.95F);  // lowered to the maximum
  EXPECT_EQ(report.rows[3].threshold, *report.worstGroupThreshold);
  EXPECT_EQ(report.rows[4].threshold, *report.refusalsThreshold);
  EXPECT_EQ(report.rows[1].groups, GroupFairness::ratesAt(groups, 0.7F));
  EXPECT_EQ(report.rows[1].everyone.falseAccepts, 1u);  // ann's near probe as bo, 40° apart
  const std::string text = GroupFairness::format(report);
  EXPECT_NE(text.find("| a | 2 | 3 | 0 (0.00 %) | 3 | 1 (33.33 %) |"), std::string::npos) << text;
  EXPECT_NE(text.find("worst group: a, 1 of 3 strangers accepted"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvale
