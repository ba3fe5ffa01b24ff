#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "QuorvaleUnlockCore/liveness/LivenessEvaluator.h"

namespace quorvale {
namespace {

using Readings = std::map<LivenessCue, CueReading>;

RealFaceAverage average(float mean, std::int64_t frames, std::optional<float> latest) {
  RealFaceAverage a;
  a.mean = mean;
  a.frames = frames;
  if (latest) a.latest = AntiSpoofScore{*latest, *latest, *latest};
  return a;
}

// The same, `outside` of the scores from crops outside the pair's domain and the rest averaging `inside`.
RealFaceAverage partly(RealFaceAverage a, std::int64_t outside, std::optional<float> inside) {
  a.outsideFrames = outside;
  a.insideMean = inside;
  return a;
}

const LivenessDecision kWaitingForFace = LivenessDecision::waiting(LivenessNeeds::realFace());
const LivenessDecision kWaitingForTurn = LivenessDecision::waiting(LivenessNeeds::headTurn());
// A change of shape (a blink) in one step of a face whose followed points stirred: what a live face gives
// and a picture does not.
const FaceShape kBlink{false, true, 0, 0.02};

// Two steps of a blink with no score, so that what follows is decided by the texture and the cues.
void blinkTwice(LivenessEvaluator& evaluator) {
  for (int i = 0; i < 2; ++i) evaluator.step({}, RealFaceAverage::empty(), FaceMotion::still, kBlink);
}

TEST(LivenessEvaluator, NewEvaluatorWaits) {
  EXPECT_EQ(LivenessEvaluator(LivenessMode::standard).decision(), kWaitingForFace);
  EXPECT_EQ(LivenessEvaluator(LivenessMode::strict).decision(),
            LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::headTurn()));
  EXPECT_EQ(LivenessSnapshot::initial().decision, LivenessDecision::initial());
  EXPECT_EQ(LivenessSnapshot::initial().frameCount, 0);
  EXPECT_TRUE(LivenessSnapshot::initial().cueStates.empty());
}

TEST(LivenessEvaluator, RealFaceThresholdsTable) {
  struct Case {
    const char* name;
    RealFaceAverage average;
    LivenessDecision expected;
  };
  const auto denied = LivenessDecision::denied(LivenessCue::realFace);
  const auto confirmed = LivenessDecision::confirmed();
  // What each texture gives with a change of shape shown; without it nothing confirms.
  const std::vector<Case> cases{
      {"newest score under the floor: moderate", average(0.95F, 5, 0.4F), confirmed},
      {"too few scores", average(0.95F, 3, 0.6F), kWaitingForFace},
      {"live", average(0.95F, 4, 0.6F), confirmed},
      {"exact bounds", average(0.89F, 4, 0.5F), confirmed},
      {"no latest score", average(0.95F, 8, std::nullopt), kWaitingForFace},
      {"moderate, as dim light gives", average(0.45F, 8, 0.5F), confirmed},
      {"exact moderate bound", average(0.4F, 8, 0.5F), confirmed},
      {"under the moderate bound", average(0.39F, 8, 0.5F), kWaitingForFace},
      {"low mean but too few to deny", average(0.10F, 5, 0.1F), kWaitingForFace},
      {"low, as grain makes a live face: no denial", average(0.30F, 6, 0.3F), kWaitingForFace},
      {"surely a spoof", average(0.10F, 6, 0.1F), denied},
      {"exact spoof bound", average(0.15F, 6, 0.1F), denied},
      {"not a number", average(std::numeric_limits<float>::quiet_NaN(), 8, 0.9F), kWaitingForFace},
      {"low, every crop outside the domain: no denial", partly(average(0.05F, 8, 0.05F), 8, std::nullopt),
       kWaitingForFace},
      {"six inside crops, low: denied", partly(average(0.05F, 8, 0.05F), 2, 0.1F), denied},
      {"five inside crops: too few to deny", partly(average(0.05F, 8, 0.05F), 3, 0.1F), kWaitingForFace},
      {"inside crops at the spoof bound", partly(average(0.3F, 8, 0.3F), 2, 0.15F), denied},
      {"inside crops just over it", partly(average(0.1F, 8, 0.3F), 2, 0.16F), kWaitingForFace},
      {"outside crops still count for moderate", partly(average(0.45F, 8, 0.5F), 8, std::nullopt), confirmed},
  };
  for (const auto& c : cases) {
    for (const bool shape : {true, false}) {
      LivenessEvaluator evaluator(LivenessMode::standard);
      LivenessSnapshot snapshot;
      for (int i = 0; i < 5; ++i)
        snapshot = evaluator.step({}, c.average, FaceMotion::still, shape ? kBlink : FaceShape{});
      const auto expected = shape || c.expected.isDenied() ? c.expected : kWaitingForFace;
      EXPECT_EQ(snapshot.decision, expected) << c.name << (shape ? " with a blink" : " without");
      EXPECT_EQ(snapshot.frameCount, 5) << c.name;
      EXPECT_EQ(snapshot.state(LivenessCue::realFace).framesCounted, c.average.frames) << c.name;
    }
  }
}

TEST(LivenessEvaluator, StrictModeWaitsForAHeadTurnInTwoAnalyses) {
  LivenessEvaluator evaluator(LivenessMode::strict);
  const auto live = average(0.95F, 4, 0.6F);
  blinkTwice(evaluator);
  EXPECT_EQ(evaluator.step({}, live).decision, kWaitingForTurn);
  EXPECT_EQ(evaluator.decision().prompt(), LivenessPrompt::turnHead);
  // A turn reading under the fixed 0.5 level or without confidence does not count.
  EXPECT_EQ(evaluator.step({{LivenessCue::headTurn, {0.49F, 1}}}, live).decision, kWaitingForTurn);
  EXPECT_EQ(evaluator.step({{LivenessCue::headTurn, {1, 0}}}, live).decision, kWaitingForTurn);
  // One analysis that shows the turn is not enough: a head's shape must win in a second one.
  EXPECT_EQ(evaluator.step({{LivenessCue::headTurn, {0.5F, 1}}}, live).decision, kWaitingForTurn);
  const auto snapshot = evaluator.step({{LivenessCue::headTurn, {0.5F, 1}}}, live);
  EXPECT_EQ(snapshot.decision, LivenessDecision::confirmed());
  EXPECT_TRUE(snapshot.state(LivenessCue::headTurn).hasFired);
  // The fired head turn is kept even when later readings show no turn.
  EXPECT_EQ(evaluator.step({{LivenessCue::headTurn, {0, 1}}}, live).decision, LivenessDecision::confirmed());

  LivenessEvaluator noTurn(LivenessMode::strict, LivenessTuning::standard(),
                           {LivenessCue::realFace, LivenessCue::planar, LivenessCue::moire, LivenessCue::glossGlare,
                            LivenessCue::deviceDetected});
  blinkTwice(noTurn);
  EXPECT_EQ(noTurn.step({}, live).decision, LivenessDecision::confirmed());
}

// Strict mode's turn is read from the same followed pairs as a head's depth: a print bent in a hand that
// fits the head through a turn shows both, and nothing else. A change of shape must come besides.
TEST(LivenessEvaluator, StrictModeAsksAChangeOfShapeBesidesTheTurnsDepth) {
  const auto live = average(0.95F, 4, 0.9F);
  const Readings turned{{LivenessCue::headTurn, {1, 1}}, {LivenessCue::planar, {0, 1}}};
  const FaceShape depth{true, false, 0, 0.05};
  for (const LivenessMode mode : {LivenessMode::standard, LivenessMode::strict}) {
    LivenessEvaluator evaluator(mode);
    evaluator.step(turned, live, FaceMotion::moving, depth);
    const auto snapshot = evaluator.step(turned, live, FaceMotion::moving, depth);
    EXPECT_EQ(snapshot.decision, mode == LivenessMode::strict ? kWaitingForFace : LivenessDecision::confirmed())
        << rawValue(mode);
    blinkTwice(evaluator);
    EXPECT_EQ(evaluator.step(turned, live, FaceMotion::moving).decision, LivenessDecision::confirmed())
        << rawValue(mode);
  }
}

// Shape evidence counts while it is recent: a blink warped into a photo, read while the texture was
// still low, must not confirm the face seconds later when the texture rises and nothing else moved.
TEST(LivenessEvaluator, ShapeEvidenceFallsWhenItIsNoLongerRecent) {
  const auto low = average(0.2F, 4, 0.9F);
  const auto live = average(0.95F, 4, 0.9F);
  struct Case {
    TimePoint later;
    bool confirmed;
  };
  for (const auto [later, confirmed] : {Case{1.5, true}, Case{2.05, true}, Case{2.25, false}, Case{4.0, false}}) {
    LivenessEvaluator evaluator;
    evaluator.step({}, low, FaceMotion::still, {.deformed = true, .at = 0.1, .motion = 0.02});
    evaluator.step({}, low, FaceMotion::still, {.deformed = true, .at = 0.2, .motion = 0.02});
    const auto decision = evaluator.step({}, live, FaceMotion::still, {.at = later, .motion = 0.001}).decision;
    EXPECT_EQ(decision, confirmed ? LivenessDecision::confirmed() : kWaitingForFace) << later;
  }
  // A head's depth falls the same way.
  LivenessEvaluator evaluator;
  evaluator.step({}, low, FaceMotion::still, {.depth = true, .at = 0.1, .motion = 0.05});
  evaluator.step({}, low, FaceMotion::still, {.depth = true, .at = 0.2, .motion = 0.05});
  EXPECT_EQ(evaluator.step({}, live, FaceMotion::still, {.at = 3, .motion = 0.001}).decision, kWaitingForFace);
}

TEST(LivenessEvaluator, RealFaceDenialIsSticky) {
  LivenessEvaluator evaluator;
  blinkTwice(evaluator);
  EXPECT_EQ(evaluator.step({}, average(0.1F, 6, 0.1F)).decision, LivenessDecision::denied(LivenessCue::realFace));
  EXPECT_EQ(evaluator.step({}, average(0.97F, 8, 0.99F)).decision, LivenessDecision::denied(LivenessCue::realFace));
}

TEST(LivenessEvaluator, PlanarFiresOnTwoCountedStepsNotNecessarilyConsecutive) {
  LivenessEvaluator evaluator;
  const auto live = average(0.95F, 4, 0.9F);
  blinkTwice(evaluator);
  // Counted once: the face waits for the motion's verdict, and an unclear one does not lift that.
  const LivenessDecision kWaitingForMotion = LivenessDecision::waiting(LivenessNeeds::motion());
  EXPECT_EQ(evaluator.step({{LivenessCue::planar, {0.6F, 1}}}, live).decision, kWaitingForMotion);
  const auto between = evaluator.step({{LivenessCue::planar, {0.1F, 1}}}, live);
  EXPECT_EQ(between.decision, kWaitingForMotion);
  EXPECT_EQ(between.state(LivenessCue::planar).framesCounted, 1);
  EXPECT_EQ(between.state(LivenessCue::planar).reading, (CueReading{0.1F, 1}));  // the step's reading is kept
  EXPECT_EQ(evaluator.step({{LivenessCue::planar, {0.6F, 1}}}, live).decision,
            LivenessDecision::denied(LivenessCue::planar));
  EXPECT_EQ(evaluator.step({}, average(0.99F, 8, 0.99F)).decision, LivenessDecision::denied(LivenessCue::planar));
}

TEST(LivenessEvaluator, DenyCueCountsTable) {
  struct Case {
    LivenessCue cue;
    CueReading reading;
    int steps;
    bool fires;
  };
  const float gloss = LivenessTuning::standard().glossLevel;
  const std::vector<Case> cases{
      {LivenessCue::glossGlare, {gloss, 0}, 5, false},  // no confidence: never counts
      {LivenessCue::glossGlare, {gloss, 0.1F}, 2, false},
      {LivenessCue::glossGlare, {gloss, 0.1F}, 3, true},
      {LivenessCue::glossGlare, {gloss - 0.001F, 1}, 6, false},  // under the glare level
      {LivenessCue::glossGlare, {0.05F, 1}, 6, false},           // live skin's shine on a real camera
      {LivenessCue::moire, {0.5F, 1}, 2, false},
      {LivenessCue::moire, {0.5F, 1}, 3, true},
      {LivenessCue::deviceDetected, {0.15F, 1}, 3, true},
      {LivenessCue::deviceDetected, {0.14F, 1}, 9, false},
      {LivenessCue::planar, {0.49F, 1}, 9, false},
      {LivenessCue::planar, {0.5F, 1}, 2, true},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator;
    LivenessSnapshot snapshot;
    for (int i = 0; i < c.steps; ++i) snapshot = evaluator.step({{c.cue, c.reading}}, RealFaceAverage::empty());
    EXPECT_EQ(snapshot.state(c.cue).hasFired, c.fires) << rawValue(c.cue) << " " << c.steps;
    EXPECT_EQ(snapshot.decision.isDenied(), c.fires) << rawValue(c.cue) << " " << c.steps;
  }
}

TEST(LivenessEvaluator, DenialOrderAndDisabledCues) {
  LivenessEvaluator evaluator;
  const Readings both{{LivenessCue::planar, {1, 1}}, {LivenessCue::moire, {1, 1}}};
  for (int i = 0; i < 3; ++i) evaluator.step(both, RealFaceAverage::empty());
  EXPECT_EQ(evaluator.decision(), LivenessDecision::denied(LivenessCue::planar));
  evaluator.enabledCues.erase(LivenessCue::planar);
  EXPECT_EQ(evaluator.decision(), LivenessDecision::denied(LivenessCue::moire));
  evaluator.enabledCues.erase(LivenessCue::moire);
  EXPECT_EQ(evaluator.decision(), kWaitingForFace);
  // The real face denies even when not enabled, and before everything else.
  evaluator.enabledCues.erase(LivenessCue::realFace);
  evaluator.enabledCues.insert(LivenessCue::planar);
  evaluator.step(both, average(0.1F, 6, 0.1F));
  EXPECT_EQ(evaluator.decision(), LivenessDecision::denied(LivenessCue::realFace));
}

TEST(LivenessEvaluator, HeadTurnNeverDeniesInStandardMode) {
  LivenessEvaluator evaluator(LivenessMode::standard);
  blinkTwice(evaluator);
  evaluator.step({{LivenessCue::headTurn, {1, 1}}}, average(0.95F, 4, 0.9F));
  const auto snapshot = evaluator.step({{LivenessCue::headTurn, {1, 1}}}, average(0.95F, 4, 0.9F));
  EXPECT_TRUE(snapshot.state(LivenessCue::headTurn).hasFired);
  EXPECT_EQ(snapshot.decision, LivenessDecision::confirmed());
}

TEST(LivenessEvaluator, ConfirmationIsNotSticky) {
  LivenessEvaluator evaluator;
  blinkTwice(evaluator);
  EXPECT_EQ(evaluator.step({}, average(0.95F, 4, 0.9F)).decision, LivenessDecision::confirmed());
  EXPECT_EQ(evaluator.step({}, average(0.30F, 5, 0.9F)).decision, kWaitingForFace);
}

TEST(LivenessEvaluator, ResetClearsEverythingButSettings) {
  LivenessEvaluator evaluator(LivenessMode::standard);
  for (int i = 0; i < 3; ++i) evaluator.step({{LivenessCue::planar, {1, 1}}}, average(0.95F, 4, 0.9F));
  ASSERT_TRUE(evaluator.decision().isDenied());
  evaluator.enabledCues.erase(LivenessCue::moire);
  evaluator.reset();
  EXPECT_EQ(evaluator.decision(), kWaitingForFace);
  EXPECT_EQ(evaluator.framesObserved(), 0);
  EXPECT_TRUE(evaluator.states().empty());
  EXPECT_EQ(evaluator.realFace(), RealFaceAverage::empty());
  EXPECT_FALSE(evaluator.enabledCues.contains(LivenessCue::moire));
}

TEST(LivenessEvaluator, EveryCueGetsAStateAndRealFaceReadsTheMean) {
  LivenessEvaluator evaluator;
  const auto snapshot = evaluator.step({}, average(0.7F, 3, 0.5F));
  EXPECT_EQ(snapshot.cueStates.size(), 6U);
  EXPECT_EQ(snapshot.state(LivenessCue::realFace).reading, (CueReading{0.7F, 1}));
  EXPECT_EQ(snapshot.state(LivenessCue::moire), LivenessCueState{});
  EXPECT_EQ(evaluator.step({}, RealFaceAverage::empty()).state(LivenessCue::realFace).reading, CueReading::none());
}

// While the followed points move enough to judge, nothing is confirmed before the planar cue has read
// the motion in this step and in at least its frame count of steps, even with a blink shown; a face
// seen moving still owes those readings when it stops, unless it then changes shape while settled, its
// points followed: lost points may be a face moving too fast to follow.
TEST(LivenessEvaluator, MotionMustBeJudgedBeforeConfirming) {
  const CueReading judged{0, 1};
  const CueReading none = CueReading::none();
  const auto live = average(0.95F, 4, 0.9F);
  const LivenessDecision kWaitingForMotion = LivenessDecision::waiting(LivenessNeeds::motion());
  struct Step {
    CueReading planar;
    FaceMotion motion;
    FaceShape shape{};
  };
  const FaceShape depth{true, false, 0, 0.05};
  const FaceShape changed{false, true, 0, 0.02};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::set<LivenessCue> enabled;
    LivenessDecision expected;
  };
  const auto all = LivenessEvaluator::allCues();
  auto withoutPlanar = all;
  withoutPlanar.erase(LivenessCue::planar);
  const std::vector<Case> cases{
      {"no followed points: the real face alone",
       {{none, FaceMotion::notFollowed}},
       all,
       LivenessDecision::confirmed()},
      {"moving under the gate", {{none, FaceMotion::unknown}}, all, LivenessDecision::confirmed()},
      {"still", {{none, FaceMotion::unknown}, {none, FaceMotion::still}}, all, LivenessDecision::confirmed()},
      {"moving, not judged", {{none, FaceMotion::still}, {none, FaceMotion::moving}}, all, kWaitingForMotion},
      {"moving, judged once", {{judged, FaceMotion::moving}}, all, kWaitingForMotion},
      {"moving, judged twice",
       {{judged, FaceMotion::moving}, {judged, FaceMotion::moving}},
       all,
       LivenessDecision::confirmed()},
      {"moving, judged twice, depth twice",
       {{judged, FaceMotion::moving, depth}, {judged, FaceMotion::moving, depth}},
       all,
       LivenessDecision::confirmed()},
      {"judged twice, then moving without a reading",
       {{judged, FaceMotion::moving}, {judged, FaceMotion::moving}, {none, FaceMotion::moving}},
       all,
       kWaitingForMotion},
      {"judged twice, then still",
       {{judged, FaceMotion::moving}, {judged, FaceMotion::moving}, {none, FaceMotion::still}},
       all,
       LivenessDecision::confirmed()},
      {"judged twice with depth, then still",
       {{judged, FaceMotion::moving, depth}, {judged, FaceMotion::moving, depth}, {none, FaceMotion::still}},
       all,
       LivenessDecision::confirmed()},
      {"moving, then still before it was judged",
       {{none, FaceMotion::moving}, {judged, FaceMotion::moving}, {none, FaceMotion::still}, {none, FaceMotion::still}},
       all,
       kWaitingForMotion},
      {"moving, then settled and changed shape twice",
       {{none, FaceMotion::moving}, {none, FaceMotion::unknown, changed}, {none, FaceMotion::still, changed}},
       all,
       LivenessDecision::confirmed()},
      {"moving, then settled and changed shape once",
       {{none, FaceMotion::moving}, {none, FaceMotion::unknown, changed}, {none, FaceMotion::unknown}},
       all,
       kWaitingForMotion},
      {"moving, then lost and changed shape twice",
       {{none, FaceMotion::moving}, {none, FaceMotion::lost, changed}, {none, FaceMotion::lost, changed}},
       all,
       kWaitingForMotion},
      {"moving, then lost, then settled and changed shape",
       {{none, FaceMotion::moving}, {none, FaceMotion::lost, changed}, {none, FaceMotion::unknown, changed}},
       all,
       kWaitingForMotion},
      {"changing shape only while moving, never judged",
       {{none, FaceMotion::moving, changed}, {none, FaceMotion::moving, changed}, {none, FaceMotion::still}},
       all,
       kWaitingForMotion},
      {"moving, then unfollowed before it was judged",
       {{none, FaceMotion::moving}, {none, FaceMotion::notFollowed}},
       all,
       kWaitingForMotion},
      {"planar cue off", {{none, FaceMotion::moving}}, withoutPlanar, LivenessDecision::confirmed()},
      {"planar fires first",
       {{{1, 1}, FaceMotion::moving}, {{1, 1}, FaceMotion::moving}},
       all,
       LivenessDecision::denied(LivenessCue::planar)},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator(LivenessMode::standard, LivenessTuning::standard(), c.enabled);
    blinkTwice(evaluator);
    LivenessSnapshot snapshot;
    for (const auto& step : c.steps)
      snapshot = evaluator.step({{LivenessCue::planar, step.planar}}, live, step.motion, step.shape);
    EXPECT_EQ(snapshot.decision, c.expected) << c.name;
  }
  // A face that has shown nothing live waits for both.
  LivenessEvaluator evaluator;
  EXPECT_EQ(evaluator.step({}, live, FaceMotion::moving).decision,
            LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::motion()));
  // A reset forgets the judged steps and the blinks.
  blinkTwice(evaluator);
  evaluator.step({{LivenessCue::planar, judged}}, live, FaceMotion::moving);
  evaluator.step({{LivenessCue::planar, judged}}, live, FaceMotion::moving);
  evaluator.reset();
  EXPECT_EQ(evaluator.step({{LivenessCue::planar, judged}}, live, FaceMotion::moving).decision,
            LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::motion()));
}

// A bent sheet's residual wavers about the flat bar: flat, unclear, flat. While the newest verdict that was
// flat or depth was flat, nothing is confirmed; a depth verdict lifts that, an unclear one does not.
TEST(LivenessEvaluator, NothingConfirmsWhileTheMotionsNewestVerdictWasFlat) {
  const auto& tuning = LivenessTuning::standard();
  const float bar = tuning.level(LivenessCue::planar);
  const CueReading flat{1, 1}, justFlat{bar, 1}, justNot{std::nextafter(bar, 0.0F), 1}, judged{0, 1};
  const CueReading none = CueReading::none();
  const auto live = average(0.95F, 4, 0.9F);
  const LivenessDecision kWaitingForMotion = LivenessDecision::waiting(LivenessNeeds::motion());
  FaceShape offPlane;
  offPlane.offPlane = true;
  struct Step {
    CueReading planar;
    FaceShape shape{};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    LivenessDecision expected;
  };
  const std::vector<Case> cases{
      {"flat, then unclear", {{flat}, {judged}}, kWaitingForMotion},
      {"at the bar, then unclear", {{justFlat}, {judged}}, kWaitingForMotion},
      {"just under the bar, then unclear", {{justNot}, {judged}}, LivenessDecision::confirmed()},
      {"flat, then nothing read", {{flat}, {none}, {none}}, kWaitingForMotion},
      {"flat, then depth", {{flat}, {judged, offPlane}}, LivenessDecision::confirmed()},
      {"flat, depth, unclear", {{flat}, {judged, offPlane}, {judged}}, LivenessDecision::confirmed()},
      {"depth, flat, unclear", {{judged, offPlane}, {flat}, {judged}}, kWaitingForMotion},
      {"flat twice: the planar cue denies", {{flat}, {judged}, {flat}}, LivenessDecision::denied(LivenessCue::planar)},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator;
    blinkTwice(evaluator);
    LivenessSnapshot snapshot;
    for (const auto& step : c.steps)
      snapshot = evaluator.step({{LivenessCue::planar, step.planar}}, live, FaceMotion::still, step.shape);
    EXPECT_EQ(snapshot.decision, c.expected) << c.name;
  }
  // Without the planar cue the motion's verdict is nobody's business; a reset forgets it.
  auto withoutPlanar = LivenessEvaluator::allCues();
  withoutPlanar.erase(LivenessCue::planar);
  LivenessEvaluator off(LivenessMode::standard, tuning, withoutPlanar);
  blinkTwice(off);
  off.step({{LivenessCue::planar, flat}}, live, FaceMotion::still);
  EXPECT_EQ(off.step({{LivenessCue::planar, judged}}, live, FaceMotion::still).decision, LivenessDecision::confirmed());
  LivenessEvaluator evaluator;
  blinkTwice(evaluator);
  evaluator.step({{LivenessCue::planar, flat}}, live, FaceMotion::still);
  evaluator.reset();
  blinkTwice(evaluator);
  EXPECT_EQ(evaluator.step({{LivenessCue::planar, judged}}, live, FaceMotion::still).decision,
            LivenessDecision::confirmed());
}

TEST(LivenessCueState, Progress) {
  struct Case {
    LivenessCueState state;
    std::int64_t required;
    float expected;
  };
  for (const auto& c : std::vector<Case>{{{{}, 2, false}, 3, 2.0F / 3.0F},
                                         {{{}, 5, true}, 3, 1},
                                         {{{}, 0, true}, 0, 1},
                                         {{{}, 4, false}, 0, 0},
                                         {{{}, 0, false}, 3, 0}}) {
    EXPECT_NEAR(c.state.progress(c.required), c.expected, 1e-6);
  }
}

TEST(RealFaceAverage, EqualityComparesLatestScores) {
  auto a = average(0.9F, 4, 0.8F);
  auto b = a;
  EXPECT_EQ(a, b);
  b.latest->live27 = 0.1F;
  EXPECT_NE(a, b);
  b = a;
  b.latest.reset();
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorvale
