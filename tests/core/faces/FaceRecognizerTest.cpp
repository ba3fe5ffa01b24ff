#include <opencv2/core.hpp>

#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "tests/support/SyntheticFaces.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

DetectedFace faceAt(double cx, double cy, double width, bool withLandmarks = true) {
  return test::syntheticFace(cx, cy, width, Size{640, 480}, withLandmarks);
}

class ListDetector final : public FaceDetecting {
 public:
  std::vector<DetectedFace> faces;
  std::optional<FaceModelError> failure;
  std::optional<DetectedFace> refound;  // what following the face gives
  int detections = 0, refinds = 0;
  std::expected<std::vector<DetectedFace>, FaceModelError> detectFaces(const cv::Mat&) override {
    ++detections;
    if (failure) return std::unexpected(*failure);
    return faces;
  }
  std::expected<std::optional<DetectedFace>, FaceModelError> refindFace(const cv::Mat&, const Rect&) override {
    ++refinds;
    if (failure) return std::unexpected(*failure);
    return refound;
  }
};

class FixedEmbedder final : public FaceEmbedder {
 public:
  std::optional<FaceModelError> failure;
  int seenSide = 0;
  std::string modelIdentifier() const override { return "test-embedder"; }
  std::int64_t dimension() const override { return 3; }
  int inputSide() const override { return 112; }
  const MatchThresholds& matchThresholds() const override { return thresholds; }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& aligned) override {
    seenSide = aligned.cols;
    if (failure) return std::unexpected(*failure);
    return std::vector<float>{0, 1, 0};
  }
  MatchThresholds thresholds{0.45F, 0.5F, 0.58F, 0.43F, 0.8F};
};

struct RecognizerFixture : ::testing::Test {
  std::shared_ptr<ListDetector> detector = std::make_shared<ListDetector>();
  std::shared_ptr<FixedEmbedder> embedder = std::make_shared<FixedEmbedder>();
  FaceRecognizer recognizer{detector, embedder};
  cv::Mat frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
};

TEST_F(RecognizerFixture, ChoosesTheFollowedFaceOrTheLargest) {
  const DetectedFace big = faceAt(0.3, 0.5, 0.4);
  const DetectedFace small = faceAt(0.75, 0.5, 0.2);
  struct Case {
    const char* what;
    std::vector<DetectedFace> faces;
    std::optional<Rect> near;
    std::optional<DetectedFace> expected;
  };
  const std::vector<Case> cases{
      {"no previous box: largest", {small, big}, std::nullopt, big},
      {"smaller face near the previous box", {big, small}, Rect{0.75 - 0.1, 0.4, 0.2, 0.2}, small},
      {"every face 0.3 or more away: largest", {big, small}, Rect{0.0, 0.0, 0.05, 0.05}, big},
      {"narrower than the minimum is never chosen", {faceAt(0.5, 0.5, 0.15)}, std::nullopt, std::nullopt},
      {"exactly the minimum width is accepted", {faceAt(0.5, 0.5, 0.18)}, std::nullopt, faceAt(0.5, 0.5, 0.18)},
      {"equal areas: the first", {faceAt(0.3, 0.5, 0.3), faceAt(0.7, 0.5, 0.3)}, std::nullopt, faceAt(0.3, 0.5, 0.3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recognizer.subject(c.faces, c.near), c.expected) << c.what;
  }
  EXPECT_FALSE(FaceRecognizer::primaryFace({}));
  EXPECT_EQ(FaceRecognizer::primaryFace({faceAt(0.5, 0.5, 0.05)}), faceAt(0.5, 0.5, 0.05)) << "ignores the minimum";
}

// The face found again from the last frame stands for a detection only when the choice among all faces
// would keep it; otherwise the whole frame is searched and the usual choice is made.
TEST_F(RecognizerFixture, TakesTheRefoundFaceOnlyWhenTheChoiceWouldKeepIt) {
  const DetectedFace other = faceAt(0.75, 0.5, 0.3);
  const Rect near = faceAt(0.3, 0.5, 0.3).normalizedBoundingBox;
  struct Case {
    const char* what;
    std::optional<DetectedFace> refound;
    std::optional<Rect> near;
    int detections, refinds;
    DetectedFace chosen;
  };
  const std::vector<Case> cases{
      {"found again close by", faceAt(0.33, 0.52, 0.3), near, 0, 1, faceAt(0.33, 0.52, 0.3)},
      {"moved 0.3 or more: search", faceAt(0.62, 0.5, 0.3), near, 1, 1, other},
      {"narrower than the minimum: search", faceAt(0.3, 0.5, 0.15), near, 1, 1, other},
      {"lost: search", std::nullopt, near, 1, 1, other},
      {"nothing followed: search only", faceAt(0.3, 0.5, 0.3), std::nullopt, 1, 0, other},
  };
  for (const auto& c : cases) {
    detector->faces = {other};
    detector->refound = c.refound;
    detector->detections = detector->refinds = 0;
    const auto result = recognizer.recognize(frame, c.near);
    ASSERT_TRUE(result) << c.what << ": " << message(result.error());
    EXPECT_EQ(result->face, c.chosen) << c.what;
    EXPECT_EQ(detector->detections, c.detections) << c.what;
    EXPECT_EQ(detector->refinds, c.refinds) << c.what;
  }
  detector->failure = FaceModelError{FaceModelError::Kind::unexpectedOutput, "broken"};
  const auto failed = recognizer.recognize(frame, near);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), FaceRecognizerFailure(*detector->failure));
}

TEST_F(RecognizerFixture, RecognisesAlignsAndEmbeds) {
  detector->faces = {faceAt(0.5, 0.5, 0.4)};
  const auto result = recognizer.recognize(frame, std::nullopt);
  ASSERT_TRUE(result) << message(result.error());
  EXPECT_EQ(result->embedding, (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(result->alignmentTier, AlignmentTier::fivePoint);
  EXPECT_EQ(result->alignedImage.cols, 112);
  EXPECT_EQ(embedder->seenSide, 112);
  EXPECT_EQ(result->face, detector->faces.front());
}

TEST_F(RecognizerFixture, FailuresKeepTheirOwnKind) {
  auto noFace = recognizer.recognize(frame, std::nullopt);
  ASSERT_FALSE(noFace);
  EXPECT_EQ(message(noFace.error()), "No face in front of the camera.");

  detector->faces = {faceAt(0.5, 0.5, 0.4, /*withLandmarks=*/false)};
  auto unaligned = recognizer.recognize(frame, std::nullopt);
  ASSERT_FALSE(unaligned);
  EXPECT_EQ(unaligned.error(), FaceRecognizerFailure(FaceRecognitionError::cannotAlign));
  EXPECT_EQ(message(unaligned.error()), "The face couldn\u2019t be lined up.");

  detector->faces = {faceAt(0.5, 0.5, 0.4)};
  embedder->failure = FaceModelError{FaceModelError::Kind::unexpectedOutput, "no values"};
  auto embedFailed = recognizer.recognize(frame, std::nullopt);
  ASSERT_FALSE(embedFailed);
  EXPECT_EQ(embedFailed.error(), FaceRecognizerFailure(*embedder->failure));

  detector->failure = FaceModelError{FaceModelError::Kind::loadFailed, "gone"};
  auto detectFailed = recognizer.recognize(frame, std::nullopt);
  ASSERT_FALSE(detectFailed);
  EXPECT_EQ(message(detectFailed.error()), "The face model couldn\u2019t be loaded: gone");
}

}  // namespace
}  // namespace quorvale
