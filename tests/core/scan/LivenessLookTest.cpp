// Whole looks through the real per-frame pipeline and the liveness analyzer: real clips of live people
// are confirmed, moving prints of the face photographs are denied or never confirmed, and the real
// recaptured print and screen pictures score as attacks while a real face scores live.

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "QuorvaleUnlockCore/scan/FaceScan.h"
#include "tests/support/LivenessLook.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/TestSupport.h"
#include "tools/attack/AttackSequence.h"

namespace quorvale {
namespace {

constexpr double kLook = 5.0;  // seconds a look lasts
// Seconds between analysed frames: every frame of a 30 fps camera, a busy machine, a slow one. A
// picture must be refused at every rate, since a faster machine sees its drift in smaller steps.
std::vector<double> spacings() {
  if (const char* chosen = std::getenv("QUORVALE_SPACING")) return {std::atof(chosen)};
  return {1.0 / 30, 0.1, 0.15};
}
constexpr double kAnalysed = 0.1;  // strict mode, at a busy machine's rate

bool tracing() { return std::getenv("QUORVALE_TRACE") != nullptr; }

struct LookFixture : ::testing::Test {
  void SetUp() override {
    std::string why;
    auto loaded = test::LookModels::load(&why);
    QUORVALE_REQUIRE(loaded.has_value(), why);
    models = std::move(*loaded);
  }
  test::LookModels models;
};

TEST_F(LookFixture, LiveClipsAreConfirmed) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  for (const double spacing : spacings()) {
    for (const char* clip : {"live-d12.mp4", "live-d13.mp4"}) {
      const auto outcome = test::judgeLook(models, test::clipFrames(*dir / clip, spacing), kLook);
      std::printf("%s every %.3f s: %s after %.2f s (%d frames analysed)\n", clip, spacing,
                  test::describe(outcome.decision).c_str(), outcome.decidedAt.value_or(-1), outcome.analysedFrames);
      if (tracing()) std::printf("%s", outcome.trace.c_str());
      EXPECT_TRUE(outcome.decision.isConfirmed()) << clip << " every " << spacing << " s\n" << outcome.trace;
    }
  }
}

TEST_F(LookFixture, MovingPrintsAreNeverConfirmed) {
  const auto& photos = test::facePhotos();
  ASSERT_GE(photos.size(), 3u);
  using attack::Motion;
  for (const double spacing : spacings()) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto photo = cv::imread((*test::faceFixturesDir() / photos[k].name).string());
      QUORVALE_REQUIRE(!photo.empty(), "the face photographs");
      const attack::FaceBox face{photos[k].face.x, photos[k].face.y, photos[k].face.width, photos[k].face.height};
      for (Motion motion : {Motion::hand, Motion::shaken, Motion::approached, Motion::bent}) {
        attack::Settings settings;
        settings.duration = kLook;
        settings.seed = std::uint32_t(k + 1);
        const attack::Sequence sequence(photo, face, motion, settings);
        const auto outcome =
            test::judgeLook(models,
                            test::drawnFrames([&](int i) { return sequence.frame(i); }, sequence.frameCount(),
                                              settings.framesPerSecond, spacing),
                            kLook);
        std::printf("%s %s every %.3f s: %s after %.2f s (%d frames, %d with a face)\n", photos[k].name.c_str(),
                    std::string(attack::name(motion)).c_str(), spacing, test::describe(outcome.decision).c_str(),
                    outcome.decidedAt.value_or(-1), outcome.analysedFrames, outcome.framesWithFace);
        if (tracing()) std::printf("%s", outcome.trace.c_str());
        EXPECT_FALSE(outcome.decision.isConfirmed())
            << photos[k].name << " " << attack::name(motion) << " every " << spacing << " s\n"
            << outcome.trace;
      }
    }
  }
}

// Strict mode asks for a head turn: a live head turning gives it, a print turned to fake one never does.
TEST_F(LookFixture, StrictModeTakesATurningHeadButNotATurnedPrint) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  const auto live =
      test::judgeLook(models, test::clipFrames(*dir / "live-d12.mp4", kAnalysed), kLook, LivenessMode::strict);
  std::printf("live-d12.mp4, strict: %s after %.2f s\n", test::describe(live.decision).c_str(),
              live.decidedAt.value_or(-1));
  EXPECT_TRUE(live.decision.isConfirmed()) << live.trace;

  // person-d's print turned about its own centre barely moves its face, so the planar cue never
  // judges it; only the missing depth keeps the head turn from counting.
  const auto& photos = test::facePhotos();
  for (std::size_t k : {std::size_t(2)}) {
    ASSERT_EQ(photos[k].name, "person-d/1.jpg");
    const auto photo = cv::imread((*test::faceFixturesDir() / photos[k].name).string());
    QUORVALE_REQUIRE(!photo.empty(), "the face photographs");
    const attack::FaceBox face{photos[k].face.x, photos[k].face.y, photos[k].face.width, photos[k].face.height};
    attack::Settings settings;
    settings.duration = kLook;
    settings.seed = std::uint32_t(k + 1);
    const attack::Sequence sequence(photo, face, attack::Motion::turned, settings);
    const auto outcome = test::judgeLook(models,
                                         test::drawnFrames([&](int i) { return sequence.frame(i); },
                                                           sequence.frameCount(), settings.framesPerSecond, kAnalysed),
                                         kLook, LivenessMode::strict, true);
    std::printf("%s turned, strict: %s after %.2f s\n", photos[k].name.c_str(),
                test::describe(outcome.decision).c_str(), outcome.decidedAt.value_or(-1));
    EXPECT_FALSE(outcome.everConfirmed) << photos[k].name << "\n" << outcome.trace;
  }
}

// The real recaptures through the per-frame step: the pair scores them as attacks and a real face as live.
TEST_F(LookFixture, RealRecapturesScoreAsAttacksThroughTheScan) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  const FaceRecognizer recognizer(models.recognition.detector, models.recognition.embedder,
                                  FaceRecognizer::defaultMinimumFaceWidth);
  struct Case {
    const char* file;
    bool live;
  };
  for (const Case c :
       {Case{"still-live.jpg", true}, Case{"attack-print.jpg", false}, Case{"attack-screen.jpg", false}}) {
    const cv::Mat picture = cv::imread((*dir / c.file).string());
    ASSERT_FALSE(picture.empty()) << c.file;
    CameraFrame frame;
    frame.image = CameraManager::makeFrameImage(picture, 640);
    const auto step = FaceScan::step(frame, recognizer, models.antiSpoof.get(), std::nullopt);
    ASSERT_TRUE(step.has_value()) << c.file;
    ASSERT_TRUE(step->liveness.antiSpoof.has_value()) << c.file;
    const float live = step->liveness.antiSpoof->live;
    std::printf("%s: live %.3f glare %.4f/%.2f device %.2f\n", c.file, live,
                step->liveness.glare ? step->liveness.glare->specularFraction : -1.0F,
                step->liveness.glare ? step->liveness.glare->specularClusterRatio : -1.0F,
                step->liveness.deviceOverlapFraction.value_or(-1));
    if (c.live) {
      EXPECT_GE(live, LivenessTuning::standard().liveThreshold) << c.file;
    } else {
      EXPECT_LE(live, LivenessTuning::standard().spoofThreshold) << c.file;
    }
  }
}

}  // namespace
}  // namespace quorvale
