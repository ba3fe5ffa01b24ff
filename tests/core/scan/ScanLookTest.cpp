// One look's frames through the scan with made-up face models: the descriptor runs on every frame until
// the owner is settled, then only now and then; a face swapped in while it is followed is caught within
// the schedule's few frames, and never on the frame whose liveness would first let it in.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "QuorvaleUnlockCore/scan/ScanLook.h"
#include "tests/support/SyntheticFaces.h"

namespace quorvale {
namespace {

constexpr int kOwner = 10, kStranger = 200;  // the red level of a frame: who stands in front of the camera

// Sees a face in every frame, and follows it from the last frame's box unless told not to.
class FollowingDetector final : public FaceDetecting {
 public:
  std::expected<std::vector<DetectedFace>, FaceModelError> detectFaces(const cv::Mat& image) override {
    if (!sees) return std::vector<DetectedFace>{};
    return std::vector<DetectedFace>{face(image)};
  }
  std::expected<std::optional<DetectedFace>, FaceModelError> refindFace(const cv::Mat& image, const Rect&) override {
    if (!follows || !sees) return std::nullopt;
    return face(image);
  }
  bool follows = true;
  bool sees = true;
  std::vector<MeshPoint> mesh;  // given with each face when set

 private:
  DetectedFace face(const cv::Mat& image) const {
    auto found = test::syntheticFace(0.5, 0.5, 0.4, Size{double(image.cols), double(image.rows)});
    found.landmarks->mesh = mesh;
    return found;
  }
};

// The owner's descriptor for a frame of the owner's red level, another for anyone else.
class RedEmbedder final : public FaceEmbedder {
 public:
  std::string modelIdentifier() const override { return "test-embedder"; }
  std::int64_t dimension() const override { return 3; }
  int inputSide() const override { return 112; }
  const MatchThresholds& matchThresholds() const override { return thresholds; }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& picture) override {
    ++calls;
    const int red = picture.at<cv::Vec3b>(picture.rows / 2, picture.cols / 2)[2];
    if (red == kOwner) return std::vector<float>{0.6F, 0.8F, 0.0F};
    return std::vector<float>{0.0F, 0.0F, 1.0F};
  }
  MatchThresholds thresholds{0.45F, 0.5F, 0.58F, 0.43F, 0.8F};
  int calls = 0;
};

FaceIdentity owner() {
  FaceIdentity identity;
  identity.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  identity.name = "Ada";
  identity.samples = {FaceSample{{0.6F, 0.8F, 0.0F}, "centre", 0, std::nullopt}};
  identity.modelIdentifier = "test-embedder";
  identity.dimension = 3;
  return identity;
}

CameraFrame frameOf(int who, std::uint64_t id) {
  CameraFrame frame;
  frame.id = id;
  frame.image = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, who));
  frame.sourceSize = {640, 480};
  frame.timestamp = double(id) / 30;
  return frame;
}

struct LookFixture : ::testing::Test {
  std::shared_ptr<FollowingDetector> detector = std::make_shared<FollowingDetector>();
  std::shared_ptr<RedEmbedder> embedder = std::make_shared<RedEmbedder>();
  FaceRecognizer recognizer{detector, embedder};
  bool confirms = false;  // what the pretend liveness judge says

  static ScanConfiguration ownersLook() {
    ScanConfiguration configuration;
    configuration.identities = {owner()};
    configuration.strictness = MatchStrictness::standard;
    return configuration;
  }

  ScanLook look() {
    return ScanLook(recognizer, nullptr, ownersLook(), [this](const LivenessFrame&, const std::optional<Uuid>&) {
      return confirms ? LivenessDecision::confirmed() : LivenessDecision::waiting(LivenessNeeds::realFace());
    });
  }

  static bool namesOwner(const ScanObservation& observation) {
    const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
    return face && face->match && face->match->name == "Ada";
  }
};

TEST_F(LookFixture, ASettledOwnerIsDescribedOnlyNowAndThen) {
  auto scan = look();
  const auto& tuning = LookScheduleTuning::standard();
  for (std::uint64_t k = 0; k < 40; ++k) {
    const auto observation = scan.observe(frameOf(kOwner, k));
    EXPECT_EQ(namesOwner(observation), k + 1 >= LookMatch::defaultRequired) << k;
  }
  EXPECT_EQ(scan.framesWithFace(), 40);
  // The settling frames, then one followed frame in every few.
  EXPECT_LE(scan.describedFrames(), tuning.settlingFrames + (40 - tuning.settlingFrames) / tuning.describeEvery + 1);
  EXPECT_EQ(embedder->calls, scan.describedFrames());
}

TEST_F(LookFixture, AFaceFoundAfreshIsAlwaysDescribed) {
  detector->follows = false;
  auto scan = look();
  for (std::uint64_t k = 0; k < 20; ++k) scan.observe(frameOf(kOwner, k));
  EXPECT_EQ(scan.describedFrames(), 20);
}

TEST_F(LookFixture, AFaceSwappedInWhileFollowedIsCaught) {
  struct Case {
    const char* name;
    bool confirmsBefore, confirmsAfter;  // what the liveness judge says before and after the swap
    std::int64_t taken;                  // frames at most still taken for the owner after it
  };
  const auto every = LookScheduleTuning::standard().describeEvery;
  for (const Case c :
       {Case{"liveness waiting", false, false, every - 1}, Case{"liveness confirmed at the swap", false, true, 0},
        Case{"liveness confirmed all along", true, true, every - 1}}) {
    confirms = c.confirmsBefore;
    auto scan = look();
    std::uint64_t k = 0;
    for (; k < 20; ++k)
      ASSERT_EQ(namesOwner(scan.observe(frameOf(kOwner, k))), k + 1 >= LookMatch::defaultRequired) << c.name << k;
    confirms = c.confirmsAfter;
    std::vector<bool> named;
    for (; k < 40; ++k) named.push_back(namesOwner(scan.observe(frameOf(kStranger, k))));
    // Taken for the owner on at most the frames the schedule skips, never on one that confirms liveness.
    const auto first = std::find(named.begin(), named.end(), false);
    EXPECT_LE(first - named.begin(), c.taken) << c.name;
    EXPECT_TRUE(std::none_of(first, named.end(), [](bool n) { return n; })) << c.name;
  }
}

// A slow look picks, among the frames the camera gave since its last one, the frame a blink shut the eyes
// in: once it has analysed a frame with the face's mesh, and not after the face was lost.
TEST_F(LookFixture, PicksTheFrameABlinkShutTheEyesIn) {
  detector->mesh = test::drawnFaceMesh();
  auto scan = look();
  const auto frame = [](double shut, std::uint64_t id) {
    CameraFrame f;
    f.id = id;
    f.image = test::drawnFace({shut, shut, 0, 1, int(id)});
    f.sourceSize = {640, 480};
    f.timestamp = double(id) / 30;
    return f;
  };
  const std::vector<CameraFrame> passed{frame(0, 2), frame(1, 3), frame(0, 4)};
  EXPECT_EQ(scan.pick(passed), 2u) << "nothing analysed yet: the newest";
  scan.observe(frame(0, 1));
  EXPECT_EQ(scan.pick(passed), 1u);
  EXPECT_EQ(scan.pick(std::vector<CameraFrame>{passed[1]}), 0u);
  detector->sees = false;
  const auto lost = scan.observe(frame(0, 5));
  EXPECT_FALSE(std::holds_alternative<ScanObservation::Face>(lost.value));
  EXPECT_EQ(scan.pick(passed), 2u) << "a lost face leaves nothing to compare";
}

// A real-face pair whose scores never change.
class SteadyScorer final : public AntiSpoofScoring {
 public:
  std::string modelIdentifier() const override { return "test-steady"; }
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels&, const Rect&) override {
    ++calls;
    return AntiSpoofScore{0.9F, 0.9F, 0.9F};
  }
  int calls = 0;
};

// The screen cues (moire, device frame) are read on the frames the pair scores and left unread on those
// it skips, so at 30 frames a second they cost a sixth as much and count as often in a second as at 10.
TEST_F(LookFixture, TheScreenCuesKeepTheRealFacePairsPace) {
  SteadyScorer scorer;
  std::vector<LivenessFrame> judged;
  ScanLook scan(recognizer, &scorer, ownersLook(), [&](const LivenessFrame& frame, const std::optional<Uuid>&) {
    judged.push_back(frame);
    return LivenessDecision::waiting(LivenessNeeds::realFace());
  });
  for (std::uint64_t k = 0; k < 30; ++k) scan.observe(frameOf(kOwner, k));
  ASSERT_EQ(judged.size(), 30u);
  int read = 0;
  for (const auto& frame : judged) {
    EXPECT_EQ(frame.moire.has_value(), !frame.antiSpoofRepeated);
    if (frame.antiSpoofRepeated) {
      EXPECT_FALSE(frame.deviceOverlapFraction.has_value());
    }
    EXPECT_TRUE(frame.glare.has_value());
    read += frame.moire.has_value() ? 1 : 0;
  }
  EXPECT_EQ(read, scorer.calls);
  EXPECT_EQ(scan.scoredFrames(), scorer.calls);
  EXPECT_LT(read, 15);
  EXPECT_GE(read, LookScheduleTuning::standard().steadyScores);
}

// The anti-spoof pair scores every frame until its newest scores agree, then at its own pace, about five
// times a second: every sixth frame at 30 a second, every third at 15, every other at 10, and still every
// frame at 5.
TEST(LookSchedule, TheAntiSpoofPairScoresEveryFrameUntilItsScoresAgree) {
  struct Case {
    const char* name;
    double fps;
    bool steady;
    int scored;  // of 30 frames
  };
  const std::vector<Case> cases{
      {"steady at 30 fps", 30, true, 4 + 26 / 6}, {"steady at 15 fps", 15, true, 4 + 26 / 3},
      {"steady at 10 fps", 10, true, 4 + 26 / 2}, {"steady at 5 fps", 5, true, 30},
      {"wandering at 30 fps", 30, false, 30},
  };
  for (const auto& c : cases) {
    LookSchedule schedule;
    int scored = 0;
    for (int k = 0; k < 30; ++k) {
      const TimePoint t = 100 + k / c.fps;
      if (!schedule.scoreRealFace(t)) continue;
      ++scored;
      const float live = c.steady || k % 2 == 0 ? 0.9F : 0.3F;
      schedule.scored(t, {live, live, live});
    }
    EXPECT_EQ(scored, c.scored) << c.name;
  }
  // A face that matches nobody keeps the pair's pace; a lost face starts over.
  LookSchedule schedule;
  for (int k = 0; k < 4; ++k) schedule.scored(100 + k / 30.0, {0.9F, 0.9F, 0.9F});
  schedule.described(std::nullopt, false);
  EXPECT_FALSE(schedule.scoreRealFace(100 + 4 / 30.0));
  schedule.lost();
  EXPECT_TRUE(schedule.scoreRealFace(100 + 4 / 30.0));
}

}  // namespace
}  // namespace quorvale
