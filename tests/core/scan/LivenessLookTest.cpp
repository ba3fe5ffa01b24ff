// Whole looks through the real per-frame pipeline and the liveness analyzer: real clips of live people
// are confirmed, moving prints of the face photographs are denied or never confirmed, and the real
// recaptured print and screen pictures score as attacks while a real face scores live.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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
// Analysed frames a second: every frame of a 30 fps camera down to a slow machine's five. A verdict
// must not depend on it: a picture is refused and a live face confirmed at every rate.
std::vector<double> rates() {
  if (const char* chosen = std::getenv("QUORVALE_RATE")) return {std::atof(chosen)};
  return {5, 7.5, 10, 15, 30};
}
constexpr double kAnalysed = 0.1;  // strict mode, at a busy machine's rate

bool tracing() { return std::getenv("QUORVALE_TRACE") != nullptr; }

// A clip's frames from `start` seconds on at `rate` analysed frames a second, each picture (and those
// passed over) as `look` gives it.
std::function<std::optional<test::LookFrame>()> fromSecond(const std::filesystem::path& clip, double start, double rate,
                                                           std::function<cv::Mat(const cv::Mat&)> look = nullptr) {
  auto all = test::clipFrames(clip, 1 / rate);
  return [all, start, look]() mutable -> std::optional<test::LookFrame> {
    while (auto frame = all()) {
      if (frame->time + 1e-6 < start) continue;
      std::erase_if(frame->passed, [&](const test::PassedFrame& p) { return p.time + 1e-6 < start; });
      if (look) {
        frame->image = look(frame->image);
        for (auto& p : frame->passed) p.image = look(p.image);
      }
      return frame;
    }
    return std::nullopt;
  };
}

struct LookFixture : ::testing::Test {
  void SetUp() override {
    std::string why;
    auto loaded = test::LookModels::load(&why);
    QUORVALE_REQUIRE(loaded.has_value(), why);
    models = std::move(*loaded);
  }
  test::LookModels models;
};

TEST_F(LookFixture, LiveClipsAreConfirmedAtEveryRate) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  for (const double rate : rates()) {
    for (const char* clip : {"live-d12.mp4", "live-d13.mp4"}) {
      const auto outcome = test::judgeLook(models, test::clipFrames(*dir / clip, 1 / rate), kLook);
      std::printf("%s at %g fps: %s after %.2f s (%d frames analysed)\n", clip, rate,
                  test::describe(outcome.decision).c_str(), outcome.decidedAt.value_or(-1), outcome.analysedFrames);
      if (tracing()) std::printf("%s", outcome.trace.c_str());
      EXPECT_TRUE(outcome.decision.isConfirmed()) << clip << " at " << rate << " fps\n" << outcome.trace;
    }
  }
}

// `live-d9` holds still and blinks briefly, about a tenth of a second each time: at five analysed frames
// a second the newest frame misses the blinks, and every look from 1 s to 5 s waited out its time. The
// scanner analyses the frame the eyes shut in instead.
TEST_F(LookFixture, AStillPersonsBriefBlinkIsReadOnASlowMachine) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  for (const double start : {2.0, 4.0}) {
    const auto outcome = test::judgeLook(models, fromSecond(*dir / "live-d9.mp4", start, 5), kLook);
    std::printf("live-d9.mp4 from %g s at 5 fps: %s after %.2f s\n", start, test::describe(outcome.decision).c_str(),
                outcome.decidedAt.value_or(-1));
    EXPECT_TRUE(outcome.decision.isConfirmed()) << "from " << start << " s\n" << outcome.trace;
  }
}

// Soft light: a fifth of a second's blink of `live-d9`, who holds still, read by a mesh that saw faces
// in good light. On a flat face it placed the lids timidly and his blinks read under the minimum: every
// look from 5 s on waited out its time at five analysed frames a second. The mesh now sees the flat face
// exposed as a camera would expose it.
TEST_F(LookFixture, AStillPersonsBlinkIsReadInSoftLight) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  for (const double start : {5.0, 8.0}) {
    const auto soft = [](const cv::Mat& image) { return test::soften(image); };
    const auto outcome = test::judgeLook(models, fromSecond(*dir / "live-d9.mp4", start, 5, soft), kLook);
    std::printf("live-d9.mp4 in soft light from %g s at 5 fps: %s after %.2f s\n", start,
                test::describe(outcome.decision).c_str(), outcome.decidedAt.value_or(-1));
    EXPECT_TRUE(outcome.decision.isConfirmed()) << "from " << start << " s\n" << outcome.trace;
  }
}

// Prints of five faces from a 30 fps camera, analysed at every rate: the gentle sway for each face and
// the other kinds of motion spread over the faces and rates, so that every kind is seen; the
// liveness-rates tool runs them all with several seeds.
TEST_F(LookFixture, MovingPrintsAreNeverConfirmedAtAnyRate) {
  const auto& photos = test::facePhotos();
  ASSERT_GE(photos.size(), 5u);
  using attack::Motion;
  const Motion kinds[] = {Motion::swayed, Motion::hand,   Motion::shaken, Motion::turned,
                          Motion::nodded, Motion::rolled, Motion::bent,   Motion::approached};
  // The sway gets a whole look: a slow sway may wait seconds for a turn that looks still.
  constexpr double kPrintLook = 2.5;
  for (const double rate : rates()) {
    for (std::size_t k = 0; k < 5; ++k) {
      const auto photo = cv::imread((*test::faceFixturesDir() / photos[k].name).string());
      QUORVALE_REQUIRE(!photo.empty(), "the face photographs");
      const attack::FaceBox face{photos[k].face.x, photos[k].face.y, photos[k].face.width, photos[k].face.height};
      // The gentle sway for every face, and one other kind, turning with the face and the rate.
      const std::size_t r = static_cast<std::size_t>(rate * 2) % 7;
      for (const Motion motion : {Motion::swayed, kinds[1 + (k + r) % 7]}) {
        attack::Settings settings;
        settings.framesPerSecond = 30;
        const double look = motion == Motion::swayed ? kLook : kPrintLook;
        settings.duration = look;
        settings.seed = 1;
        settings.noise = 2;  // a camera's grain
        const attack::Sequence sequence(photo, face, motion, settings);
        const auto outcome =
            test::judgeLook(models,
                            test::drawnFrames([&](int i) { return sequence.frame(i); }, sequence.frameCount(),
                                              settings.framesPerSecond, 1 / rate),
                            look);
        std::printf("%s %s at %g fps: %s after %.2f s (%d frames, %d with a face)\n", photos[k].name.c_str(),
                    std::string(attack::name(motion)).c_str(), rate, test::describe(outcome.decision).c_str(),
                    outcome.decidedAt.value_or(-1), outcome.analysedFrames, outcome.framesWithFace);
        if (tracing()) std::printf("%s", outcome.trace.c_str());
        EXPECT_FALSE(outcome.decision.isConfirmed())
            << photos[k].name << " " << attack::name(motion) << " at " << rate << " fps\n"
            << outcome.trace;
      }
    }
  }
}

// A loaded machine analyses two or three frames a second. A print shaken faster than that moves too far
// between two analysed frames for its points to be followed, and its mesh misreads the eyes in a blurred
// frame as a blink; that once counted as a face that had settled and changed its shape.
TEST_F(LookFixture, AShakenPrintOnASlowMachineIsNeverConfirmed) {
  const auto& photos = test::facePhotos();
  ASSERT_GE(photos.size(), 5u);
  for (const double rate : {2.0, 3.0}) {
    for (std::size_t k = 0; k < 5; ++k) {
      const auto photo = cv::imread((*test::faceFixturesDir() / photos[k].name).string());
      QUORVALE_REQUIRE(!photo.empty(), "the face photographs");
      attack::Settings settings;
      settings.framesPerSecond = 30;
      settings.duration = kLook;
      settings.seed = 1;
      settings.noise = 2 + (1 + int(photos[k].name.size())) % 3;
      settings.medium = attack::Medium::paper;
      const attack::Sequence sequence(
          photo, attack::FaceBox{photos[k].face.x, photos[k].face.y, photos[k].face.width, photos[k].face.height},
          attack::Motion::shaken, settings);
      const auto outcomes =
          test::judgeLookModes(models,
                               test::drawnFrames([&](int i) { return sequence.frame(i); }, sequence.frameCount(),
                                                 settings.framesPerSecond, 1 / rate),
                               kLook, {LivenessMode::standard, LivenessMode::strict}, true);
      std::printf("%s shaken at %g fps: %s\n", photos[k].name.c_str(), rate,
                  test::describe(outcomes[0].decision).c_str());
      if (tracing()) std::printf("%s", outcomes[0].trace.c_str());
      EXPECT_FALSE(outcomes[0].everConfirmed) << photos[k].name << " at " << rate << " fps\n" << outcomes[0].trace;
      EXPECT_FALSE(outcomes[1].everConfirmed) << photos[k].name << " at " << rate << " fps (strict)";
    }
  }
}

// Prints on a stand, where the texture alone once confirmed a sharp one: still, trembling, turned on a
// turntable, folded down the nose and turned, curved, flexing, in dimming light; on paper, cut out along
// the head, and a picture on a screen. None is ever confirmed, in either mode.
TEST_F(LookFixture, PicturesOnAStandAreNeverConfirmed) {
  const auto& photos = test::facePhotos();
  using attack::Medium;
  using attack::Motion;
  struct Case {
    std::size_t face;
    Motion motion;
    Medium medium;
  };
  const std::vector<Case> cases{
      {0, Motion::still, Medium::photo},     {4, Motion::trembling, Medium::paper},
      {1, Motion::turntable, Medium::paper}, {0, Motion::folded, Medium::paper},
      {4, Motion::curved, Medium::paper},    {4, Motion::flexing, Medium::paper},
      {3, Motion::dimming, Medium::paper},   {0, Motion::trembling, Medium::cutOut},
      {3, Motion::folded, Medium::cutOut},   {1, Motion::trembling, Medium::screen},
  };
  for (const auto& c : cases) {
    const auto& p = photos[c.face];
    const auto photo = cv::imread((*test::faceFixturesDir() / p.name).string());
    QUORVALE_REQUIRE(!photo.empty(), "the face photographs");
    attack::Settings settings;
    settings.framesPerSecond = 30;
    settings.duration = kLook;
    settings.noise = 3;  // a camera's grain
    settings.medium = c.medium;
    const attack::Sequence sequence(photo, attack::FaceBox{p.face.x, p.face.y, p.face.width, p.face.height}, c.motion,
                                    settings);
    const auto outcomes =
        test::judgeLookModes(models,
                             test::drawnFrames([&](int i) { return sequence.frame(i); }, sequence.frameCount(),
                                               settings.framesPerSecond, kAnalysed),
                             kLook, {LivenessMode::standard, LivenessMode::strict}, true);
    const auto what = p.name + " " + std::string(attack::name(c.motion)) + " " + std::string(attack::name(c.medium));
    std::printf("%s: %s\n", what.c_str(), test::describe(outcomes[0].decision).c_str());
    if (tracing()) std::printf("%s", outcomes[0].trace.c_str());
    EXPECT_FALSE(outcomes[0].everConfirmed) << what << "\n" << outcomes[0].trace;
    EXPECT_FALSE(outcomes[1].everConfirmed) << what << " (strict)";
  }
}

// A photo made to blink or to speak by warping its own pixels, as phone apps do, where nothing moves it:
// fed as the camera, on a laptop nobody touches, printed on a still stand, some while the room's light
// (or the feed's brightness) falls, which must not seem to stir it. The mesh reads the lids close or the
// jaw drop as it does on a face; the face around them never stirs, as a head held still does. Each face
// on each medium at every rate, spread so that every pair is seen; never confirmed.
TEST_F(LookFixture, WarpedPhotosWhereNothingMovesThemAreNeverConfirmed) {
  const auto& photos = test::facePhotos();
  using attack::Animation;
  using attack::Medium;
  using attack::Motion;
  struct Kind {
    Animation animation;
    Medium medium;
    double faceWidth;
    bool dimming = false;
  };
  const std::vector<Kind> kinds{
      {Animation::blink, Medium::fullFrame, 170},    {Animation::blink, Medium::laptop, 230},
      {Animation::blink, Medium::paper, 170},        {Animation::mouth, Medium::fullFrame, 170},
      {Animation::mouth, Medium::paper, 170},        {Animation::blink, Medium::fullFrame, 170, true},
      {Animation::blink, Medium::laptop, 230, true}, {Animation::mouth, Medium::paper, 170, true},
  };
  const auto ratesNow = rates();
  for (std::size_t r = 0; r < ratesNow.size(); ++r) {
    for (std::size_t k = 0; k < photos.size(); ++k) {
      const auto& p = photos[k];
      const auto photo = cv::imread((*test::faceFixturesDir() / p.name).string());
      QUORVALE_REQUIRE(!photo.empty(), "the face photographs");
      const auto found = test::primaryFaceIn(models, photo);
      ASSERT_TRUE(found.has_value()) << p.name;
      const Kind& kind = kinds[(k + r) % kinds.size()];
      attack::Settings settings;
      settings.framesPerSecond = 30;
      settings.duration = kLook;
      settings.noise = 2 + int(k % 3);  // a camera's grain
      settings.medium = kind.medium;
      settings.animation = kind.animation;
      settings.faceWidth = kind.faceWidth;
      settings.points = test::featurePointsOf(*found);
      const attack::Sequence sequence(photo, attack::FaceBox{p.face.x, p.face.y, p.face.width, p.face.height},
                                      Motion::still, settings);
      const auto frameAt = [&](int i) {
        cv::Mat frame = sequence.frame(i);
        // The light the generator's dimming room gives, on a picture that does not move.
        if (kind.dimming)
          frame.convertTo(frame, -1, attack::poseAt(Motion::dimming, sequence.time(i), settings.seed).brightness);
        return frame;
      };
      const auto outcome = test::judgeLook(
          models, test::drawnFrames(frameAt, sequence.frameCount(), settings.framesPerSecond, 1 / ratesNow[r]), kLook,
          LivenessMode::standard, true);
      const auto what = fmt::format("{} warped {} {}{} at {:g} fps", p.name, attack::name(kind.animation),
                                    attack::name(kind.medium), kind.dimming ? " in dimming light" : "", ratesNow[r]);
      std::printf("%s: %s\n", what.c_str(), test::describe(outcome.decision).c_str());
      if (tracing()) std::printf("%s", outcome.trace.c_str());
      EXPECT_FALSE(outcome.everConfirmed) << what << "\n" << outcome.trace;
    }
  }
}

// Strict mode asks for a head turn that the head's shape explains, not a sheet: a print turned to fake
// one never gives it, and `live-d12` turning as he speaks does, once the head's fit holds the best
// sheet's bend beside the mesh's depth (with the depth alone it lost to a curved sheet, and the look
// waited for the turn to its end).
TEST_F(LookFixture, StrictModeTakesNoTurnedPrintButALiveHeadsTurn) {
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
