#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorvaleUnlockCore/faces/EnrollmentSession.h"

namespace quorvale {
namespace {

constexpr TimePoint kStart = 1000;
constexpr Duration kStep = 0.125;  // exact in binary, so hold and warm-up edges fall on whole frames
const std::vector<float> kEmbedding{0.6F, 0.8F, 0.0F};

EnrollmentFrame good(float yaw, float pitch, std::optional<float> quality = 0.9F) {
  return EnrollmentFrame::face(yaw, pitch, quality, true, kEmbedding);
}

// A yaw and pitch well inside each pose's unwidened window.
std::pair<float, float> aim(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center:
      return {0, 0};
    case EnrollmentPose::left:
      return {0.35F, 0};
    case EnrollmentPose::topLeft:
      return {0.35F, -0.25F};
    case EnrollmentPose::top:
      return {0, -0.25F};
    case EnrollmentPose::topRight:
      return {-0.35F, -0.25F};
    case EnrollmentPose::right:
      return {-0.35F, 0};
    case EnrollmentPose::bottomRight:
      return {-0.35F, 0.25F};
    case EnrollmentPose::bottom:
      return {0, 0.25F};
    case EnrollmentPose::bottomLeft:
      return {0.35F, 0.25F};
  }
  return {0, 0};
}

TEST(EnrollmentSession, PoseTable) {
  struct Row {
    EnrollmentPose pose;
    int raw;
    const char* prompt;
    std::optional<double> angle;
    const char* label;
  };
  const Row rows[] = {
      {EnrollmentPose::center, 0, "Look straight at the camera", std::nullopt, "centre"},
      {EnrollmentPose::left, 1, "Turn your head a little to the left", 270, "left"},
      {EnrollmentPose::topLeft, 2, "Now up and to the left", 315, "top-left"},
      {EnrollmentPose::top, 3, "Tilt your head up a little", 0, "top"},
      {EnrollmentPose::topRight, 4, "Now up and to the right", 45, "top-right"},
      {EnrollmentPose::right, 5, "Turn your head a little to the right", 90, "right"},
      {EnrollmentPose::bottomRight, 6, "Now down and to the right", 135, "bottom-right"},
      {EnrollmentPose::bottom, 7, "Tilt your head down a little", 180, "bottom"},
      {EnrollmentPose::bottomLeft, 8, "Now down and to the left", 225, "bottom-left"},
  };
  ASSERT_EQ(EnrollmentPoses::allCases.size(), 9U);
  for (std::size_t i = 0; i < 9; ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(EnrollmentPoses::allCases[i], r.pose);
    EXPECT_EQ(rawValue(r.pose), r.raw);
    EXPECT_EQ(enrollmentPoseFromRaw(r.raw), r.pose);
    EXPECT_EQ(instruction(r.pose), r.prompt);
    EXPECT_EQ(angle(r.pose), r.angle);
    EXPECT_EQ(sampleLabel(r.pose), r.label);
  }
  EXPECT_EQ(enrollmentPoseFromRaw(-1), std::nullopt);
  EXPECT_EQ(enrollmentPoseFromRaw(9), std::nullopt);
  EXPECT_EQ(EnrollmentSession::minimumQuality, 0.2F);
  EXPECT_EQ(EnrollmentSession::samplesPerPose, 2);
}

TEST(EnrollmentSession, StartsAtTheCentre) {
  const EnrollmentSession s(kStart);
  EXPECT_EQ(s.poseIndex(), 0);
  EXPECT_EQ(s.currentPose(), EnrollmentPose::center);
  EXPECT_EQ(s.hint(), EnrollmentSession::Hint::pose(EnrollmentPose::center));
  EXPECT_EQ(s.prompt(), "Look straight at the camera");
  EXPECT_EQ(s.progress(), 0.0);
  EXPECT_EQ(s.startedAt(), kStart);
  EXPECT_EQ(s.poseStartedAt(), kStart);
  EXPECT_FALSE(s.holdStartedAt().has_value());
  EXPECT_FALSE(s.headTurn().has_value());
  EXPECT_FALSE(s.isComplete());
}

TEST(EnrollmentSession, WarmUpHoldAndEveryThirdFrameAtTheCentre) {
  EnrollmentSession s(kStart);
  std::vector<int> sampleFrames;
  int frame = 0;
  for (; s.poseIndex() == 0 && frame < 100; ++frame) {
    const auto before = s.samples().size();
    s.observe(good(0, 0), kStart + frame * kStep);
    if (frame < 12) {
      EXPECT_FALSE(s.holdStartedAt().has_value()) << "warm-up accepted frame " << frame;
    }
    if (s.samples().size() != before) {
      sampleFrames.push_back(frame);
      if (sampleFrames.size() == 1) {
        EXPECT_DOUBLE_EQ(s.progress(), 1.0 / 18);
        EXPECT_EQ(s.holdStartedAt(), kStart + 1.5);  // the hold goes on for the second sample
        EXPECT_EQ(s.streak(), 0);
      }
    }
  }
  // Frame 12 (1.5 s) starts the hold; frames 16, 17, 18 count from 0.5 s of hold; 19 to 21 give the second.
  EXPECT_EQ(sampleFrames, (std::vector<int>{18, 21}));
  EXPECT_EQ(s.currentPose(), EnrollmentPose::left);
  EXPECT_EQ(s.prompt(), "Turn your head a little to the left");
  EXPECT_DOUBLE_EQ(s.progress(), 2.0 / 18);
  EXPECT_TRUE(s.capturedPoses().empty());
  EXPECT_FALSE(s.holdStartedAt().has_value());
  EXPECT_EQ(s.poseStartedAt(), kStart + 21 * kStep);
  ASSERT_EQ(s.samples().size(), 2U);
  EXPECT_EQ(s.samples()[0], (FaceSample{kEmbedding, "centre", kStart + 18 * kStep, 0.9F}));
  EXPECT_EQ(s.samples()[1].capturedAt, kStart + 21 * kStep);

  // The next pose needs its own hold of 0.5 s before counting.
  for (int i = 1; i <= 10; ++i) s.observe(good(0.35F, 0), kStart + (21 + i) * kStep);
  EXPECT_EQ(s.poseIndex(), 2);
  EXPECT_EQ(s.capturedPoses(), (std::set<EnrollmentPose>{EnrollmentPose::left}));
  EXPECT_EQ(s.samples().back().pose, "left");
  EXPECT_EQ(s.samples().back().capturedAt, kStart + 31 * kStep);
}

TEST(EnrollmentSession, WalksThroughAllNinePoses) {
  EnrollmentSession s(kStart);
  std::vector<std::string> prompts;
  TimePoint t = kStart;
  for (int guard = 0; !s.isComplete() && guard < 1000; ++guard, t += kStep) {
    const auto pose = *s.currentPose();
    if (prompts.empty() || prompts.back() != s.prompt()) prompts.push_back(s.prompt());
    const auto [yaw, pitch] = aim(pose);
    s.observe(good(yaw, pitch), t);
    if (!s.isComplete()) {
      EXPECT_EQ(s.prompt(), instruction(*s.currentPose()));
    }
  }
  ASSERT_TRUE(s.isComplete());
  std::vector<std::string> expectedPrompts;
  for (auto pose : EnrollmentPoses::allCases) expectedPrompts.emplace_back(instruction(pose));
  EXPECT_EQ(prompts, expectedPrompts);
  EXPECT_EQ(s.hint(), EnrollmentSession::Hint::done());
  EXPECT_EQ(s.prompt(), "Got it");
  EXPECT_EQ(s.progress(), 1.0);
  EXPECT_EQ(s.poseIndex(), 9);
  EXPECT_FALSE(s.currentPose().has_value());
  EXPECT_FALSE(s.headTurn().has_value());
  ASSERT_EQ(s.samples().size(), 18U);
  for (std::size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(s.samples()[i].pose, sampleLabel(EnrollmentPoses::allCases[i / 2])) << i;
  }
  EXPECT_EQ(s.capturedPoses().size(), 8U);
  EXPECT_FALSE(s.capturedPoses().contains(EnrollmentPose::center));

  // Once finished, frames only reset the hint and the cue.
  const auto samples = s.samples();
  s.observe(EnrollmentFrame::noFace(), t + 1);
  EXPECT_EQ(s.hint(), EnrollmentSession::Hint::done());
  s.observe(good(-0.3F, 0), t + 2);
  EXPECT_EQ(s.hint(), EnrollmentSession::Hint::done());
  EXPECT_FALSE(s.headTurn().has_value());
  EXPECT_EQ(s.samples(), samples);
  EXPECT_EQ(s.progress(), 1.0);
}

// Each of these frames, arriving in the middle of a hold, drops the hold and the count.
TEST(EnrollmentSession, RejectedFramesBreakTheHold) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using Hint = EnrollmentSession::Hint;
  struct Case {
    const char* what;
    EnrollmentFrame frame;
    Hint hint;
    std::string prompt;
  };
  const auto left = EnrollmentPose::left;
  const Case cases[] = {
      {"low quality", good(0.35F, 0, 0.1F), Hint::pose(left), "Turn your head a little to the left"},
      {"not five-point aligned", EnrollmentFrame::face(0.35F, 0, 0.9F, false, kEmbedding), Hint::pose(left),
       "Turn your head a little to the left"},
      {"empty embedding", EnrollmentFrame::face(0.35F, 0, 0.9F, true, {}), Hint::pose(left),
       "Turn your head a little to the left"},
      {"zero embedding", EnrollmentFrame::face(0.35F, 0, 0.9F, true, {0, 0, 0}), Hint::pose(left),
       "Turn your head a little to the left"},
      {"non-finite embedding", EnrollmentFrame::face(0.35F, 0, 0.9F, true, {nan, 1, 0}), Hint::pose(left),
       "Turn your head a little to the left"},
      {"outside the window", good(0.1F, 0), Hint::pose(left), "Turn your head a little to the left"},
      {"no yaw", EnrollmentFrame::face(std::nullopt, 0, 0.9F, true, kEmbedding), Hint::pose(left),
       "Turn your head a little to the left"},
      {"no pitch", EnrollmentFrame::face(0.35F, std::nullopt, 0.9F, true, kEmbedding), Hint::pose(left),
       "Turn your head a little to the left"},
      {"no face", EnrollmentFrame::noFace(), Hint::noFace(), "Look at the camera"},
      {"too far", EnrollmentFrame::tooFar(), Hint::closer(), "Come a little closer"},
      {"over-turned", good(0.55F, 0), Hint::tooFar("Not so far to the left"), "Not so far to the left"},
  };
  for (const auto& c : cases) {
    EnrollmentSession s(kStart);
    int frame = 0;
    for (; s.poseIndex() == 0; ++frame) s.observe(good(0, 0), kStart + frame * kStep);
    // Into the left pose's hold, with a count of 1.
    for (int i = 0; i < 5; ++i, ++frame) s.observe(good(0.35F, 0), kStart + frame * kStep);
    ASSERT_TRUE(s.holdStartedAt().has_value()) << c.what;
    ASSERT_EQ(s.streak(), 1) << c.what;

    s.observe(c.frame, kStart + frame++ * kStep);
    EXPECT_EQ(s.hint(), c.hint) << c.what;
    EXPECT_EQ(s.prompt(), c.prompt) << c.what;
    EXPECT_FALSE(s.holdStartedAt().has_value()) << c.what;
    EXPECT_EQ(s.streak(), 0) << c.what;
    EXPECT_EQ(s.samples().size(), 2U) << c.what;
    // The cue is kept for a face seen with both angles that was only rejected, cleared otherwise.
    const auto* face = std::get_if<EnrollmentFrame::Face>(&c.frame.value);
    const bool cueKept = face && face->yaw && face->pitch && c.hint == Hint::pose(left);
    EXPECT_EQ(s.headTurn().has_value(), cueKept) << c.what;
  }
}

TEST(EnrollmentSession, AbsentQualityIsAccepted) {
  EnrollmentSession s(kStart);
  for (int frame = 0; frame < 19; ++frame) s.observe(good(0, 0, std::nullopt), kStart + frame * kStep);
  ASSERT_EQ(s.samples().size(), 1U);
  EXPECT_EQ(s.samples()[0].quality, std::nullopt);
}

TEST(EnrollmentSession, OverTurnMessages) {
  struct Case {
    float yaw, pitch;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {0.6F, -0.4F, "Not quite so far"},
      {0.3F, 0.4F, "Not so far down"},
      {0.3F, -0.4F, "Not so far up"},
      {0.0F, 0.37F, "Not so far down"},
      {0.51F, 0.0F, "Not so far to the left"},
      {0.51F, 0.36F, "Not so far to the left"},
      {-0.6F, 0.1F, "Not so far to the right"},
      {-0.51F, -0.37F, "Not quite so far"},
      {0.5F, 0.36F, std::nullopt},
      {-0.5F, -0.36F, std::nullopt},
      {0.55F, 0.36F, "Not so far to the left"},
      {0.4F, -0.45F, "Not so far up"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnrollmentSession::overTurnMessage(c.yaw, c.pitch), c.message) << c.yaw << ", " << c.pitch;
  }
  // Through a step: the message becomes the hint and the cue is cleared.
  EnrollmentSession s(kStart);
  s.observe(good(0.6F, -0.4F), kStart + 2);
  EXPECT_EQ(s.hint(), EnrollmentSession::Hint::tooFar("Not quite so far"));
  EXPECT_EQ(s.prompt(), "Not quite so far");
  EXPECT_FALSE(s.headTurn().has_value());
}

TEST(EnrollmentSession, WindowsAndTheirWidening) {
  using P = EnrollmentPose;
  struct Case {
    P pose;
    float yaw, pitch, factor;
    bool inside;
  };
  const Case cases[] = {
      {P::center, 0.2F, 0, 1, false},
      {P::center, 0.2F, 0, 1.25F, true},
      {P::center, 0.17F, 0.14F, 1, true},
      {P::center, 0, 0.15F, 1, false},
      {P::left, 0.22F, 0, 1, false},
      {P::left, 0.22F, 0, 1.25F, true},
      {P::left, 0.51F, 0, 1.25F, false},
      {P::left, 0.509F, 0, 1, true},
      {P::left, -0.35F, 0, 1, false},
      {P::right, -0.35F, 0, 1, true},
      {P::right, -0.51F, 0, 1, false},
      {P::top, 0, -0.2F, 1, true},
      {P::top, 0, -0.37F, 1.25F, false},
      {P::top, 0, 0.2F, 1, false},
      {P::topLeft, 0.3F, -0.2F, 1, true},
      {P::topLeft, 0.3F, 0, 1, false},
      {P::bottom, 0, 0.145F, 1.2F, true},
      {P::bottom, 0, 0.14F, 1.2F, false},
      {P::bottomRight, -0.17F, 0.12F, 1.5F, true},
      {P::bottomRight, -0.17F, 0.11F, 1.5F, false},
      {P::bottomRight, -0.15F, 0.12F, 1.5F, false},
      {P::bottomLeft, 0.17F, 0.12F, 1.5F, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnrollmentSession::isInside(c.pose, c.yaw, c.pitch, c.factor), c.inside)
        << rawValue(c.pose) << " " << c.yaw << ", " << c.pitch << " ×" << c.factor;
  }
  EXPECT_EQ(EnrollmentSession::poseFactor(P::bottomLeft), 1.5F);
  EXPECT_EQ(EnrollmentSession::poseFactor(P::bottomRight), 1.5F);
  EXPECT_EQ(EnrollmentSession::poseFactor(P::bottom), 1.2F);
  EXPECT_EQ(EnrollmentSession::poseFactor(P::top), 1.0F);
}

TEST(EnrollmentSession, CentreWindowWidensAfterTwelveSecondsOnThePose) {
  EnrollmentSession s(kStart);
  int frame = 0;
  // Yaw 0.2 is outside the centre window (0.18) until more than 12 s have passed.
  for (; kStart + frame * kStep <= kStart + 12; ++frame) {
    s.observe(good(0.2F, 0), kStart + frame * kStep);
    ASSERT_FALSE(s.holdStartedAt().has_value()) << frame;
  }
  s.observe(good(0.2F, 0), kStart + frame * kStep);
  EXPECT_EQ(s.holdStartedAt(), kStart + frame * kStep);
  for (int i = 0; i < 9; ++i) s.observe(good(0.2F, 0), kStart + ++frame * kStep);
  EXPECT_EQ(s.poseIndex(), 1);
}

TEST(EnrollmentSession, LeftWindowWidensOnItsOwnClock) {
  EnrollmentSession s(kStart);
  int frame = 0;
  for (; s.poseIndex() == 0; ++frame) s.observe(good(0, 0), kStart + frame * kStep);
  const TimePoint poseStart = s.poseStartedAt();
  // Rejected frames and missing faces do not reset the pose's clock.
  for (; kStart + frame * kStep <= poseStart + 12; ++frame) {
    s.observe(frame % 5 == 0 ? EnrollmentFrame::noFace() : good(0.22F, 0), kStart + frame * kStep);
    ASSERT_FALSE(s.holdStartedAt().has_value()) << frame;
  }
  s.observe(good(0.22F, 0), kStart + frame * kStep);
  EXPECT_TRUE(s.holdStartedAt().has_value());
}

TEST(EnrollmentSession, HeadTurnCue) {
  using P = EnrollmentPose;
  struct Case {
    P pose;
    float yaw, pitch;
    std::optional<EnrollmentSession::HeadTurn> cue;
  };
  const Case cases[] = {
      {P::center, -0.3F, 0, std::nullopt},
      {P::left, 0, 0, std::nullopt},
      {P::left, -0.03F, 0, std::nullopt},  // 0.125 of the way: inside the dead zone
      {P::left, -0.04F, 0, EnrollmentSession::HeadTurn{90, 0.04 / 0.24}},
      {P::left, -0.03F, 0.02F, EnrollmentSession::HeadTurn{133.2643, 0.171656}},
      {P::left, -0.24F, 0, EnrollmentSession::HeadTurn{90, 1}},
      {P::left, 0.24F, 0, EnrollmentSession::HeadTurn{270, 1}},
      {P::top, 0, -0.17F, EnrollmentSession::HeadTurn{0, 1}},
      {P::top, 0, 0.085F, EnrollmentSession::HeadTurn{180, 0.5}},
      {P::bottomRight, -0.08F, 0, EnrollmentSession::HeadTurn{90, 0.5}},
  };
  for (const auto& c : cases) {
    const auto cue = EnrollmentSession::headTurnCue(c.pose, c.yaw, c.pitch);
    ASSERT_EQ(cue.has_value(), c.cue.has_value()) << rawValue(c.pose) << " " << c.yaw << ", " << c.pitch;
    if (cue) {
      EXPECT_NEAR(cue->angle, c.cue->angle, 1e-4);
      EXPECT_NEAR(cue->progress, c.cue->progress, 1e-5);
    }
  }
  // Through a step during the left pose: straight ahead shows no cue, turned right shows it.
  EnrollmentSession s(kStart);
  int frame = 0;
  for (; s.poseIndex() == 0; ++frame) s.observe(good(0, 0), kStart + frame * kStep);
  s.observe(good(0, 0), kStart + frame++ * kStep);
  EXPECT_FALSE(s.headTurn().has_value());
  s.observe(good(-0.24F, 0), kStart + frame++ * kStep);
  ASSERT_TRUE(s.headTurn().has_value());
  EXPECT_NEAR(s.headTurn()->angle, 90, 1e-4);
  EXPECT_NEAR(s.headTurn()->progress, 1, 1e-6);
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

// A recording that only turns left and right, looked at again and again as a looping clip would
// show it: a guided session stays on the pose the clip never holds, a recording's takes what it
// shows in its own order and ends once a long stretch brings nothing new.
TEST(EnrollmentSessionRecording, TakesThePosesShownInAnyOrderAndEndsWhenNoNewOneComes) {
  // Three seconds each: centre, right, left, and a look up beyond every window.
  const std::vector<std::pair<float, float>> clip = {{0, 0}, {-0.35F, 0}, {0.35F, 0}, {0, -0.45F}};
  const auto play = [&](EnrollmentSession& s, Duration seconds) {
    TimePoint t = kStart;
    for (; t < kStart + seconds && !s.isComplete(); t += kStep) {
      const auto [yaw, pitch] = clip[static_cast<std::size_t>((t - kStart) / 3) % clip.size()];
      s.observe(good(yaw, pitch), t);
    }
    return t;
  };
  EnrollmentSession guided(kStart);
  play(guided, 120);
  EXPECT_FALSE(guided.isComplete());
  EXPECT_EQ(guided.currentPose(), EnrollmentPose::topLeft) << "held on a pose the clip never shows";

  EnrollmentSession recording(kStart, EnrollmentMode::recording);
  EXPECT_EQ(recording.prompt(), "Taking the turns the recording shows");
  const TimePoint ended = play(recording, 120);
  ASSERT_TRUE(recording.isComplete());
  EXPECT_EQ(recording.takenPoses(),
            (std::set<EnrollmentPose>{EnrollmentPose::right, EnrollmentPose::center, EnrollmentPose::left}));
  EXPECT_EQ(recording.capturedPoses(), (std::set<EnrollmentPose>{EnrollmentPose::right, EnrollmentPose::left}));
  std::vector<std::string> labels;
  for (const auto& sample : recording.samples()) labels.push_back(sample.pose.value_or(""));
  EXPECT_EQ(labels, (std::vector<std::string>{"centre", "centre", "right", "right", "left", "left"}))
      << "in the order the clip shows them";
  // A recording's poses need no hold: the left one was done by its sixth frame, at 6.625 s, and the
  // enrolment ends twelve seconds later.
  EXPECT_NEAR(ended - kStart, 6.625 + EnrollmentSession::recordingQuiet, 0.2);
  EXPECT_EQ(recording.hint(), EnrollmentSession::Hint::done());
  EXPECT_FALSE(recording.currentPose());
  EXPECT_FALSE(recording.headTurn()) << "no cue to follow in a recording";
}

// A turn too brief for one pass gives its samples over several, as a looping clip shows it again.
TEST(EnrollmentSessionRecording, ABriefTurnIsTakenOverSeveralPasses) {
  EnrollmentSession s(kStart, EnrollmentMode::recording);
  TimePoint t = kStart;
  const auto show = [&](EnrollmentPose pose, int frames) {
    const auto [yaw, pitch] = aim(pose);
    for (int i = 0; i < frames; ++i, t += kStep) s.observe(good(yaw, pitch), t);
  };
  show(EnrollmentPose::center, 20);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_FALSE(s.takenPoses().contains(EnrollmentPose::left)) << pass;
    show(EnrollmentPose::left, 4);
    show(EnrollmentPose::center, 8);
  }
  EXPECT_TRUE(s.takenPoses().contains(EnrollmentPose::left));
  EXPECT_EQ(s.samples().size(), 4U);
}

// Every pose shown ends it at once; too few never end it, however long it plays.
TEST(EnrollmentSessionRecording, AllNineEndItAtOnceAndTooFewNever) {
  EnrollmentSession all(kStart, EnrollmentMode::recording);
  TimePoint t = kStart;
  for (const auto pose : {EnrollmentPose::bottomLeft, EnrollmentPose::top, EnrollmentPose::center,
                          EnrollmentPose::right, EnrollmentPose::bottom, EnrollmentPose::topRight, EnrollmentPose::left,
                          EnrollmentPose::bottomRight, EnrollmentPose::topLeft}) {
    const auto [yaw, pitch] = aim(pose);
    for (int i = 0; i < 30 && !all.takenPoses().contains(pose); ++i, t += kStep) all.observe(good(yaw, pitch), t);
    ASSERT_TRUE(all.takenPoses().contains(pose)) << sampleLabel(pose);
  }
  EXPECT_TRUE(all.isComplete());
  EXPECT_EQ(all.progress(), 1.0);
  EXPECT_LT(t - kStart, 40);

  EnrollmentSession few(kStart, EnrollmentMode::recording);
  for (t = kStart; t < kStart + 300; t += kStep) few.observe(good(0, 0), t);
  EXPECT_EQ(few.takenPoses(), std::set<EnrollmentPose>{EnrollmentPose::center});
  EXPECT_FALSE(few.isComplete());
  EXPECT_EQ(few.prompt(), "Taking the turns the recording shows");
}

}  // namespace
}  // namespace quorvale
