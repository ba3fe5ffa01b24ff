// The rule's constants in one table, and the engineering notes print that same table: a knob changed in
// the code and not in the notes (or the other way) fails here, with the table to paste.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "QuorvaleUnlockCore/liveness/HeadShape.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"
#include "QuorvaleUnlockCore/liveness/Planarity.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr std::string_view kBegin = "<!-- knobs: generated from LivenessKnobs, checked by LivenessKnobsTest -->\n";
constexpr std::string_view kEnd = "<!-- end of knobs -->";

TEST(LivenessKnobs, TheNotesPrintTheCodesTable) {
  std::ifstream in(test::sourceDir() / "docs" / "liveness.md");
  ASSERT_TRUE(in) << "docs/liveness.md";
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  const auto begin = doc.find(kBegin);
  ASSERT_NE(begin, std::string::npos) << "docs/liveness.md lacks the line: " << kBegin;
  const auto from = begin + kBegin.size();
  const auto end = doc.find(kEnd, from);
  ASSERT_NE(end, std::string::npos) << "docs/liveness.md lacks the line: " << kEnd;
  // A blank line ends the table before the closing mark.
  EXPECT_EQ(doc.substr(from, end - from), LivenessKnobs::markdown() + "\n")
      << "docs/liveness.md should print, between its two marks:\n"
      << LivenessKnobs::markdown();
}

TEST(LivenessKnobs, EachKnobIsNamedOnceWithItsUnitAndWhereItWasMeasured) {
  std::set<std::string_view> names;
  for (const auto& knob : LivenessKnobs::all()) {
    EXPECT_TRUE(names.insert(knob.name).second) << knob.name;
    EXPECT_FALSE(knob.unit.empty()) << knob.name;
    EXPECT_FALSE(knob.measuredOn.empty()) << knob.name;
    EXPECT_GT(knob.value, 0) << knob.name;
  }
}

// The tunings the engine runs with take the table's values, not numbers of their own.
TEST(LivenessKnobs, TheStandardTuningsAreTheTables) {
  const auto& live = LivenessTuning::standard();
  const auto& head = HeadShapeTuning::standard();
  const auto& motion = PlanarityTuning::standard();
  struct Case {
    const LivenessKnob& knob;
    double used;
  };
  const std::vector<Case> cases{
      {LivenessKnobs::liveThreshold, live.liveThreshold},
      {LivenessKnobs::moderateThreshold, live.moderateThreshold},
      {LivenessKnobs::spoofThreshold, live.spoofThreshold},
      {LivenessKnobs::spoofMinimumFrames, double(live.spoofMinimumFrames)},
      {LivenessKnobs::planarFrames, double(live.planarFrames)},
      {LivenessKnobs::glossLevel, live.glossLevel},
      {LivenessKnobs::headTurnFrames, double(live.headTurnFrames)},
      {LivenessKnobs::shapeRecency, live.shapeRecency},
      {LivenessKnobs::depthResidual, head.depthResidual},
      {LivenessKnobs::headAdvantage, head.headAdvantage},
      {LivenessKnobs::headPairs, double(head.headPairs)},
      {LivenessKnobs::minimumChange, head.minimumChange},
      {LivenessKnobs::minimumMouthChange, head.minimumMouthChange},
      {LivenessKnobs::changeOverNoise, head.changeOverNoise},
      {LivenessKnobs::clearChange, head.clearChange},
      {LivenessKnobs::minimumHeldLips, head.minimumHeldLips},
      {LivenessKnobs::minimumHeldJaw, head.minimumHeldJaw},
      {LivenessKnobs::chinPixelDrop, head.chinPixelDrop},
      {LivenessKnobs::chinContrast, head.chinContrast},
      {LivenessKnobs::chinMatch, head.chinMatch},
      {LivenessKnobs::chinRival, head.chinRival},
      {LivenessKnobs::trackedMotionGate, motion.trackedMotionGate},
      {LivenessKnobs::trackedStillMotion, motion.trackedStillMotion},
      {LivenessKnobs::trackedPlanarResidual, motion.trackedPlanarResidual},
      {LivenessKnobs::trackedDepthResidual, motion.trackedDepthResidual},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(float(c.used), float(c.knob.value)) << c.knob.name;
}

}  // namespace
}  // namespace quorvale
