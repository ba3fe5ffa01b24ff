#include <gtest/gtest.h>

#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"

namespace quorvale {
namespace {

TEST(LivenessVocabulary, CuesHaveFixedRawValues) {
  const std::vector<std::pair<LivenessCue, std::string_view>> words{{LivenessCue::realFace, "realFace"},
                                                                    {LivenessCue::planar, "planar"},
                                                                    {LivenessCue::moire, "moire"},
                                                                    {LivenessCue::glossGlare, "glossGlare"},
                                                                    {LivenessCue::deviceDetected, "deviceDetected"},
                                                                    {LivenessCue::headTurn, "headTurn"}};
  ASSERT_EQ(words.size(), std::size(LivenessCues::allCases));
  for (const auto& [cue, word] : words) EXPECT_EQ(rawValue(cue), word);
  EXPECT_EQ(title(LivenessCue::glossGlare), "Glare");
  EXPECT_EQ(role(LivenessCue::headTurn), LivenessCueRole::confirm);
  EXPECT_EQ(role(LivenessCue::realFace), LivenessCueRole::model);
  EXPECT_EQ(role(LivenessCue::moire), LivenessCueRole::deny);
}

TEST(LivenessVocabulary, StoredModeIsLenientButRawIsExact) {
  struct Case {
    std::optional<std::string> stored;
    LivenessMode expected;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, LivenessMode::standard},
                                         {"", LivenessMode::standard},
                                         {"standard", LivenessMode::standard},
                                         {"strict", LivenessMode::strict},
                                         {"Strict", LivenessMode::strict},
                                         {"HEAVY", LivenessMode::strict},
                                         {"heavy", LivenessMode::strict},
                                         {"paranoid", LivenessMode::standard}}) {
    EXPECT_EQ(livenessModeFromStored(c.stored), c.expected) << c.stored.value_or("<none>");
  }
  EXPECT_EQ(rawValue(LivenessMode::strict), "strict");
  EXPECT_EQ(rawValue(LivenessMode::standard), "standard");
}

TEST(LivenessDecision, PromptOnlyWhenWaitingForTheHeadTurnAlone) {
  EXPECT_EQ(LivenessDecision::waiting(LivenessNeeds::headTurn()).prompt(), LivenessPrompt::turnHead);
  EXPECT_FALSE(LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::headTurn()).prompt());
  EXPECT_FALSE(LivenessDecision::waiting(LivenessNeeds::realFace()).prompt());
  EXPECT_FALSE(LivenessDecision::confirmed().prompt());
  EXPECT_FALSE(LivenessDecision::denied(LivenessCue::moire).prompt());
  EXPECT_EQ(text(LivenessPrompt::turnHead), "Turn your head a little");
}

TEST(LivenessDecision, DenialTextsAndEquality) {
  EXPECT_FALSE(LivenessDecision::confirmed().denialText());
  EXPECT_FALSE(LivenessDecision::initial().denialText());
  EXPECT_EQ(LivenessDecision::denied(LivenessCue::headTurn).denialText(), "This didn\u2019t look like a real face.");
  EXPECT_EQ(LivenessDecision::waiting(LivenessNeeds::realFace()), LivenessDecision::initial());
  EXPECT_NE(LivenessDecision::waiting(LivenessNeeds::realFace()),
            LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::headTurn()));
  EXPECT_NE(LivenessDecision::denied(LivenessCue::moire), LivenessDecision::denied(LivenessCue::planar));
}

TEST(LivenessTuning, LevelsAndFramesPerCue) {
  LivenessTuning tuning = LivenessTuning::standard();
  EXPECT_FLOAT_EQ(tuning.level(LivenessCue::realFace), 0.89F);
  EXPECT_EQ(tuning.frames(LivenessCue::moire), 3);
  tuning.planarLevel = 0.9F;
  EXPECT_FLOAT_EQ(tuning.level(LivenessCue::planar), 0.9F);
  EXPECT_FLOAT_EQ(tuning.level(LivenessCue::headTurn), 0.5F);
  EXPECT_EQ(LivenessTuning{}, LivenessTuning::standard());
}

TEST(LivenessNeeds, SetOperations) {
  const LivenessNeeds both = LivenessNeeds::realFace() | LivenessNeeds::headTurn();
  EXPECT_EQ(both.rawValue, 3);
  EXPECT_TRUE(both.contains(LivenessNeeds::headTurn()));
  EXPECT_EQ(both.subtracting(LivenessNeeds::realFace()), LivenessNeeds::headTurn());
  EXPECT_FALSE(LivenessNeeds::realFace().contains(both));
  LivenessNeeds n;
  EXPECT_TRUE(n.isEmpty());
  n.insert(LivenessNeeds::headTurn());
  EXPECT_EQ(n, LivenessNeeds::headTurn());
}

}  // namespace
}  // namespace quorvale
