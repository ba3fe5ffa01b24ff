#include <gtest/gtest.h>

#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"

namespace quorvale {
namespace {

using Step = UnlockOnboardingStep;
using Mode = UnlockOnboardingMode;

UnlockOnboardingFacts everythingDone() {
  UnlockOnboardingFacts f;
  f.understood = f.cameraAllowed = f.accessibilityAllowed = f.enrolmentComplete = f.passwordSaved = true;
  f.name = "Ada";
  return f;
}

UnlockOnboardingFlow at(Mode mode, Step step) {
  UnlockOnboardingFlow flow(mode);
  flow.step = step;
  return flow;
}

TEST(UnlockOnboardingFlow, ModesStartOnTheirFirstStep) {
  struct Row {
    Mode mode;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows{
      {Mode::setUp,
       {Step::welcome, Step::security, Step::camera, Step::accessibility, Step::enrol, Step::name, Step::password,
        Step::triggers, Step::done}},
      {Mode::addLook, {Step::enrol, Step::name}},
      {Mode::updatePassword, {Step::password}},
  };
  for (const auto& r : rows) {
    UnlockOnboardingFlow flow(r.mode);
    EXPECT_EQ(flow.steps(), r.steps);
    EXPECT_EQ(UnlockOnboardingFlow::steps(r.mode), r.steps);
    EXPECT_EQ(flow.step, r.steps.front());
    EXPECT_FALSE(flow.isFinished);
    EXPECT_TRUE(flow.forward);
    EXPECT_EQ(flow.stepIndex(), 0);
  }
}

TEST(UnlockOnboardingFlow, EachStepContinuesOnlyOnItsOwnFact) {
  struct Row {
    Step step;
    void (*set)(UnlockOnboardingFacts&, bool);
  };
  const std::vector<Row> gated{
      {Step::security, [](auto& f, bool on) { f.understood = on; }},
      {Step::camera, [](auto& f, bool on) { f.cameraAllowed = on; }},
      {Step::accessibility, [](auto& f, bool on) { f.accessibilityAllowed = on; }},
      {Step::enrol, [](auto& f, bool on) { f.enrolmentComplete = on; }},
      {Step::name, [](auto& f, bool on) { f.name = on ? "  Ada\n" : " \n "; }},
      {Step::password, [](auto& f, bool on) { f.passwordSaved = on; }},
  };
  for (const auto& r : gated) {
    auto flow = at(Mode::setUp, r.step);
    // Every other fact granted is not enough...
    auto others = everythingDone();
    r.set(others, false);
    EXPECT_FALSE(flow.canContinue(others)) << rawValue(r.step);
    // ...and the step's own fact is enough on its own.
    UnlockOnboardingFacts own;
    r.set(own, true);
    EXPECT_TRUE(flow.canContinue(own)) << rawValue(r.step);
  }
  for (Step always : {Step::welcome, Step::triggers, Step::done}) {
    EXPECT_TRUE(at(Mode::setUp, always).canContinue(UnlockOnboardingFacts{})) << rawValue(always);
  }
}

TEST(UnlockOnboardingFlow, BlankNamesDoNotCount) {
  struct Row {
    std::string name;
    bool counts;
  };
  const std::vector<Row> rows{
      {"", false},
      {"   ", false},
      {" \n\t\r ", false},
      {"\u00a0\u2003", false},
      {"\u3000Ada\u2028", true},
      {"  Ada  ", true},
      {"A", true},
      {"é", true},
      // The Ogham space mark is white space too: the face store would keep such a name as an empty one.
      {"\u1680", false},
      {"\u1680Ada", true},
      {"\u0085\u205f", false}};
  for (const auto& r : rows) {
    UnlockOnboardingFacts facts;
    facts.name = r.name;
    EXPECT_EQ(facts.hasName(), r.counts) << r.name;
  }
}

TEST(UnlockOnboardingFlow, WelcomeMovesToSecurityWhichWaitsForUnderstood) {
  UnlockOnboardingFlow flow(Mode::setUp);
  UnlockOnboardingFacts facts;
  EXPECT_TRUE(flow.next(facts));
  EXPECT_EQ(flow.step, Step::security);
  EXPECT_FALSE(flow.next(facts));
  EXPECT_EQ(flow.step, Step::security);
  facts.understood = true;
  EXPECT_TRUE(flow.next(facts));
  EXPECT_EQ(flow.step, Step::camera);
}

TEST(UnlockOnboardingFlow, AWholeSetUpRunVisitsEveryStepThenFinishes) {
  UnlockOnboardingFlow flow(Mode::setUp);
  const auto facts = everythingDone();
  std::vector<Step> seen{flow.step};
  while (flow.next(facts)) {
    if (!flow.isFinished) seen.push_back(flow.step);
  }
  EXPECT_EQ(seen, flow.steps());
  EXPECT_TRUE(flow.isFinished);
  EXPECT_EQ(flow.step, Step::done);
  const auto finished = flow;
  flow.back();
  EXPECT_FALSE(flow.next(facts));
  EXPECT_EQ(flow, finished);
}

TEST(UnlockOnboardingFlow, UpdatePasswordFinishesOnceSaved) {
  UnlockOnboardingFlow flow(Mode::updatePassword);
  UnlockOnboardingFacts facts;
  EXPECT_TRUE(flow.isOnLastStep());
  EXPECT_FALSE(flow.next(facts));
  facts.passwordSaved = true;
  EXPECT_TRUE(flow.next(facts));
  EXPECT_TRUE(flow.isFinished);
  EXPECT_EQ(flow.step, Step::password);
  EXPECT_TRUE(flow.forward);
  EXPECT_FALSE(flow.next(facts));
}

TEST(UnlockOnboardingFlow, CanGoBackTable) {
  struct Row {
    Mode mode;
    Step step;
    bool canGoBack;
  };
  const std::vector<Row> rows{
      {Mode::setUp, Step::welcome, false}, {Mode::setUp, Step::security, true},
      {Mode::setUp, Step::camera, true},   {Mode::setUp, Step::accessibility, true},
      {Mode::setUp, Step::enrol, true},    {Mode::setUp, Step::name, true},
      {Mode::setUp, Step::password, true}, {Mode::setUp, Step::triggers, false},
      {Mode::setUp, Step::done, false},    {Mode::addLook, Step::enrol, false},
      {Mode::addLook, Step::name, true},   {Mode::updatePassword, Step::password, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(at(r.mode, r.step).canGoBack(), r.canGoBack) << rawValue(r.step);
  }
}

TEST(UnlockOnboardingFlow, BackMovesOneStepAndFacesBackwards) {
  auto flow = at(Mode::setUp, Step::security);
  flow.back();
  EXPECT_EQ(flow.step, Step::welcome);
  EXPECT_FALSE(flow.forward);
  flow.back();  // first step: stays
  EXPECT_EQ(flow.step, Step::welcome);

  auto look = at(Mode::addLook, Step::name);
  look.back();
  EXPECT_EQ(look.step, Step::enrol);
  EXPECT_FALSE(look.forward);

  auto triggers = at(Mode::setUp, Step::triggers);
  triggers.back();
  EXPECT_EQ(triggers.step, Step::triggers);
  EXPECT_TRUE(triggers.forward);
}

TEST(UnlockOnboardingFlow, AdvanceIfGrantedOnlyOnPermissionSteps) {
  auto facts = everythingDone();
  auto camera = at(Mode::setUp, Step::camera);
  facts.cameraAllowed = false;
  EXPECT_FALSE(camera.advanceIfGranted(facts));
  EXPECT_EQ(camera.step, Step::camera);
  facts.cameraAllowed = true;
  EXPECT_TRUE(camera.advanceIfGranted(facts));
  EXPECT_EQ(camera.step, Step::accessibility);
  EXPECT_TRUE(camera.advanceIfGranted(facts));
  EXPECT_EQ(camera.step, Step::enrol);
  EXPECT_FALSE(camera.advanceIfGranted(facts));  // enrol is no permission step

  auto security = at(Mode::setUp, Step::security);
  EXPECT_FALSE(security.advanceIfGranted(facts));
  EXPECT_EQ(security.step, Step::security);
}

TEST(UnlockOnboardingFlow, IndexesAndLastStep) {
  EXPECT_EQ(at(Mode::setUp, Step::triggers).stepIndex(), 7);
  EXPECT_EQ(at(Mode::addLook, Step::name).stepIndex(), 1);
  EXPECT_EQ(at(Mode::addLook, Step::welcome).stepIndex(), 0);  // not in the list
  EXPECT_TRUE(at(Mode::addLook, Step::name).isOnLastStep());
  EXPECT_FALSE(at(Mode::setUp, Step::triggers).isOnLastStep());
  EXPECT_TRUE(at(Mode::setUp, Step::enrol).isEnrolling());
}

TEST(UnlockOnboardingStep, RawValuesAndOrder) {
  for (auto step : UnlockOnboardingSteps::allCases) EXPECT_EQ(unlockOnboardingStepFromRaw(rawValue(step)), step);
  EXPECT_EQ(rawValue(Step::enrol), "enrol");
  EXPECT_EQ(unlockOnboardingStepFromRaw("Enrol"), std::nullopt);
  EXPECT_EQ(unlockOnboardingStepFromRaw(""), std::nullopt);
  EXPECT_LT(Step::welcome, Step::security);
  EXPECT_GT(Step::done, Step::triggers);
  EXPECT_EQ(UnlockOnboardingFacts{}.triggers, UnlockTriggerSet{UnlockTrigger::onReturn});
}

}  // namespace
}  // namespace quorvale
