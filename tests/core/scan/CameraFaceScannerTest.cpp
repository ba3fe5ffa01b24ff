#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaleUnlockCore/faces/LookMatch.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"
#include "tests/support/PretendCamera.h"
#include "tests/support/SyntheticFaces.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// Sees a face in every picture whose blue channel is not zero.
class PixelDetector final : public FaceDetecting {
 public:
  std::expected<std::vector<DetectedFace>, FaceModelError> detectFaces(const cv::Mat& image) override {
    if (image.at<cv::Vec3b>(0, 0)[0] == 0) return std::vector<DetectedFace>{};
    return std::vector<DetectedFace>{test::syntheticFace(0.5, 0.5, 0.4, Size{double(image.cols), double(image.rows)})};
  }
  // With `follows` set, a face is also found again near the last frame's, as the face mesh does.
  std::expected<std::optional<DetectedFace>, FaceModelError> refindFace(const cv::Mat& image, const Rect&) override {
    if (!follows || image.at<cv::Vec3b>(0, 0)[0] == 0) return std::nullopt;
    return test::syntheticFace(0.5, 0.5, 0.4, Size{double(image.cols), double(image.rows)});
  }
  bool follows = false;
};

class OwnerEmbedder final : public FaceEmbedder {
 public:
  std::string modelIdentifier() const override { return "test-embedder"; }
  std::int64_t dimension() const override { return 3; }
  int inputSide() const override { return 112; }
  const MatchThresholds& matchThresholds() const override { return thresholds; }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat&) override {
    // With `ownerEvery` set, only every so many faces look like the owner; the rest are someone else.
    const int call = calls++;
    if (ownerEvery > 0 && call % ownerEvery != 0) return std::vector<float>{0.0F, 0.0F, 1.0F};
    return std::vector<float>{0.6F, 0.8F, 0.0F};
  }
  MatchThresholds thresholds{0.45F, 0.5F, 0.58F, 0.43F, 0.8F};
  int ownerEvery = 0;
  std::atomic<int> calls = 0;
};

class LiveScorer final : public AntiSpoofScoring {
 public:
  std::string modelIdentifier() const override { return "test-antispoof"; }
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels&, const Rect&) override {
    return AntiSpoofScore{0.95F, 0.95F, 0.95F};
  }
};

FaceIdentity owner(bool enabled = true) {
  FaceIdentity identity;
  identity.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  identity.name = "Ada";
  identity.samples = {FaceSample{{0.6F, 0.8F, 0.0F}, "centre", 0, std::nullopt}};
  identity.modelIdentifier = "test-embedder";
  identity.dimension = 3;
  identity.isEnabled = enabled;
  return identity;
}

struct ScannerFixture : ::testing::Test {
  test::ManualMainLoop loop;
  std::shared_ptr<test::PretendCaptureBackend> backend = std::make_shared<test::PretendCaptureBackend>();
  std::shared_ptr<CameraManager> camera = CameraManager::make(640, backend, nullptr, loop);
  std::thread::id mainThread = std::this_thread::get_id();
  int embedderLoads = 0;
  int antiSpoofLoads = 0;
  bool loadedOnMainThread = false;
  std::optional<FaceModelError> embedderFailure;
  std::optional<RealFaceModelError> antiSpoofFailure;
  std::shared_ptr<OwnerEmbedder> embedder = std::make_shared<OwnerEmbedder>();
  std::shared_ptr<PixelDetector> detector = std::make_shared<PixelDetector>();
  std::shared_ptr<CameraFaceScanner> scanner = CameraFaceScanner::make(
      camera,
      [this]() -> std::expected<RecognitionModels, FaceModelError> {
        ++embedderLoads;
        if (std::this_thread::get_id() == mainThread) loadedOnMainThread = true;
        if (embedderFailure) return std::unexpected(*embedderFailure);
        return RecognitionModels{detector, embedder};
      },
      [this]() -> std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError> {
        ++antiSpoofLoads;
        if (std::this_thread::get_id() == mainThread) loadedOnMainThread = true;
        if (antiSpoofFailure) return std::unexpected(*antiSpoofFailure);
        return std::make_shared<LiveScorer>();
      },
      loop);

  std::vector<std::pair<int, ScanObservation>> seen;
  std::vector<std::pair<int, std::string>> failures;
  bool offMainThread = false;

  void SetUp() override {
    scanner->onFailure = [this](int id, const std::string& reason) {
      if (std::this_thread::get_id() != mainThread) offMainThread = true;
      failures.emplace_back(id, reason);
    };
  }

  FaceScanning::ObservationHandler record() {
    return [this](int id, const ScanObservation& observation) {
      if (std::this_thread::get_id() != mainThread) offMainThread = true;
      seen.emplace_back(id, observation);
    };
  }

  // Runs the main loop until `count` observations arrived (bounded by about five seconds).
  void waitFor(std::size_t count) {
    for (int i = 0; i < 2500 && seen.size() < count; ++i) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Runs the main loop until the condition holds (bounded by about five seconds).
  void runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2500 && !done(); ++i) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  ScanConfiguration configuration(std::vector<FaceIdentity> identities) {
    ScanConfiguration c;
    c.identities = std::move(identities);
    c.strictness = MatchStrictness::standard;
    return c;
  }

  void TearDown() override { scanner->stop(); }
};

TEST_F(ScannerFixture, ReportsTheMatchedFaceOnTheMainThreadTaggedWithTheLook) {
  ASSERT_TRUE(scanner->start(7, configuration({owner()}), record()));
  EXPECT_TRUE(scanner->isRunning());
  const std::size_t settled = LookMatch::defaultRequired - 1;
  waitFor(settled + 3);
  ASSERT_GE(seen.size(), settled + 3);
  EXPECT_FALSE(offMainThread);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& [id, observation] = seen[i];
    EXPECT_EQ(id, 7);
    const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
    ASSERT_NE(face, nullptr);
    // The look names the owner once the same face has matched on enough frames.
    if (i < settled) {
      EXPECT_FALSE(face->match) << i;
      continue;
    }
    ASSERT_TRUE(face->match) << i;
    EXPECT_EQ(face->match->name, "Ada");
    EXPECT_NEAR(face->match->similarity, 1.0F, 1e-5F);
  }
  // The first frame alone shows nothing a live face gives and a picture does not.
  EXPECT_EQ(std::get<ScanObservation::Face>(seen.front().second.value).liveness,
            LivenessDecision::waiting(LivenessNeeds::realFace()));
}

// Whom a followed face is, once settled, needs no descriptor on every frame: the costliest network of the
// frame then runs only now and then.
TEST_F(ScannerFixture, AFollowedOwnerIsNotDescribedOnEveryFrame) {
  detector->follows = true;
  // A long look, waited on for up to a minute: a sanitizer build on a loaded machine analyses slowly.
  ASSERT_TRUE(scanner->start(120, configuration({owner()}), record()));
  for (int round = 0; round < 12 && seen.size() < 30; ++round) waitFor(30);
  scanner->stop();
  loop.runPending();
  ASSERT_GE(seen.size(), 30u);
  for (std::size_t i = LookMatch::defaultRequired - 1; i < seen.size(); ++i) {
    const auto* face = std::get_if<ScanObservation::Face>(&seen[i].second.value);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->match) << i;
  }
  EXPECT_LT(embedder->calls, int(seen.size()) / 2);
}

TEST_F(ScannerFixture, AFaceThatMatchesOnTooFewFramesIsNeverReportedAsTheOwner) {
  // One frame in three close to the owner: never enough of the recent ones.
  embedder->ownerEvery = 3;
  ASSERT_TRUE(scanner->start(3, configuration({owner()}), record()));
  waitFor(12);
  ASSERT_GE(seen.size(), 12u);
  for (const auto& [id, observation] : seen) {
    const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->match);
  }
}

TEST_F(ScannerFixture, FramesWithoutAFaceReportNoFace) {
  backend->picture = [](int) { return cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 90, 90)); };
  ASSERT_TRUE(scanner->start(1, configuration({owner()}), record()));
  waitFor(2);
  ASSERT_GE(seen.size(), 2u);
  for (const auto& [id, observation] : seen) EXPECT_EQ(observation.value, ScanObservation::noFace().value);
}

// The look is judged by when the camera took each frame, not by when its analysis ended.
TEST_F(ScannerFixture, EachObservationCarriesWhenItsFrameWasTaken) {
  std::mutex stampsLock;
  std::vector<TimePoint> stamps;
  camera->onFrame = [&](const CameraFrame& frame) {
    std::lock_guard lock(stampsLock);
    stamps.push_back(frame.timestamp);
  };
  ASSERT_TRUE(scanner->start(4, configuration({owner()}), record()));
  waitFor(3);
  scanner->stop();
  loop.runPending();
  ASSERT_GE(seen.size(), 3u);
  std::lock_guard lock(stampsLock);
  std::optional<TimePoint> previous;
  for (const auto& [id, observation] : seen) {
    ASSERT_TRUE(observation.capturedAt);
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), *observation.capturedAt), stamps.end());
    if (previous) {
      EXPECT_GE(*observation.capturedAt, *previous);
    }
    previous = observation.capturedAt;
  }
}

TEST_F(ScannerFixture, DisabledOrNoIdentitiesGiveAFaceWithoutAMatch) {
  for (auto identities : {std::vector<FaceIdentity>{}, std::vector<FaceIdentity>{owner(/*enabled=*/false)}}) {
    seen.clear();
    ASSERT_TRUE(scanner->start(2, configuration(identities), record()));
    waitFor(seen.size() + 2);
    ASSERT_FALSE(seen.empty());
    const auto* face = std::get_if<ScanObservation::Face>(&seen.back().second.value);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->match);
    scanner->stop();
    loop.runPending();
  }
}

TEST_F(ScannerFixture, ARestartDropsTheEarlierLook) {
  ASSERT_TRUE(scanner->start(1, configuration({owner()}), record()));
  waitFor(1);
  ASSERT_TRUE(scanner->start(2, configuration({owner()}), record()));
  const std::size_t before = seen.size();
  waitFor(before + 4);
  ASSERT_GE(seen.size(), before + 4);
  // Not even a delivery of the old look already on its way: its caller has moved on.
  std::size_t old = 0;
  for (std::size_t i = before; i < seen.size(); ++i) old += seen[i].first == 1 ? 1 : 0;
  EXPECT_EQ(old, 0u);
  EXPECT_EQ(seen.back().first, 2);
}

TEST_F(ScannerFixture, StopEndsTheReports) {
  ASSERT_TRUE(scanner->start(3, configuration({owner()}), record()));
  waitFor(1);
  scanner->stop();
  EXPECT_FALSE(scanner->isRunning());
  // Not even a delivery already on its way: the caller's handler may be gone with the look.
  const std::size_t after = seen.size();
  for (int i = 0; i < 50; ++i) {
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(seen.size(), after);
}

TEST_F(ScannerFixture, LoaderFailuresEndTheLookOnTheMainThreadAndKeepWhatLoaded) {
  embedderFailure = FaceModelError{FaceModelError::Kind::notFound, "faceres"};
  ASSERT_TRUE(scanner->start(1, configuration({}), record()));
  runUntil([&] { return !failures.empty(); });
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0], (std::pair<int, std::string>{
                             1, "The face model isn\u2019t in the app (faceres). Reinstall Quorvale Unlock."}));
  EXPECT_FALSE(scanner->isRunning());
  runUntil([&] { return !camera->isRunning(); });
  EXPECT_FALSE(camera->isRunning()) << "the camera stops with the failed look";

  embedderFailure.reset();
  antiSpoofFailure = RealFaceModelError::notFound("liveness");
  ASSERT_TRUE(scanner->start(2, configuration({}), record()));
  runUntil([&] { return failures.size() == 2; });
  ASSERT_EQ(failures.size(), 2U);
  EXPECT_EQ(failures[1], (std::pair<int, std::string>{2, antiSpoofFailure->message()}));
  EXPECT_FALSE(scanner->modelsLoaded());

  antiSpoofFailure.reset();
  ASSERT_TRUE(scanner->start(3, configuration({}), record()));
  waitFor(1);
  ASSERT_FALSE(seen.empty());
  for (const auto& [id, observation] : seen) EXPECT_EQ(id, 3) << "the failed looks reported nothing";
  EXPECT_EQ(failures.size(), 2U);
  EXPECT_EQ(embedderLoads, 2) << "the recognizer of the second start stayed";
  EXPECT_EQ(antiSpoofLoads, 2);
  runUntil([&] { return scanner->modelsLoaded(); });
  EXPECT_TRUE(scanner->modelsLoaded());
  EXPECT_FALSE(loadedOnMainThread);
  EXPECT_FALSE(offMainThread);
}

TEST_F(ScannerFixture, AFailureOfALookAlreadyReplacedIsNotReported) {
  embedderFailure = FaceModelError{FaceModelError::Kind::notFound, "faceres"};
  ASSERT_TRUE(scanner->start(1, configuration({}), record()));
  ASSERT_TRUE(scanner->start(2, configuration({}), record()));
  runUntil([&] { return !failures.empty(); });
  for (int i = 0; i < 20; ++i) {
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].first, 2) << "only the current look fails";
}

TEST_F(ScannerFixture, CameraErrorsFailTheStartBeforeAnyModelLoads) {
  backend->cameras.clear();
  auto failed = scanner->start(1, configuration({}), record());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No camera found.");
  EXPECT_FALSE(scanner->isRunning());
  EXPECT_EQ(embedderLoads, 0);
}

TEST_F(ScannerFixture, PreloadReportsALoadFailureAndALaterPreloadTriesAgain) {
  embedderFailure = FaceModelError{FaceModelError::Kind::notFound, "faceres"};
  std::vector<std::expected<void, std::string>> outcomes;
  scanner->preload([&](const std::expected<void, std::string>& outcome) { outcomes.push_back(outcome); });
  runUntil([&] { return !outcomes.empty(); });
  ASSERT_EQ(outcomes.size(), 1U);
  ASSERT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].error(), "The face model isn\u2019t in the app (faceres). Reinstall Quorvale Unlock.");
  EXPECT_FALSE(scanner->modelsLoaded());

  embedderFailure.reset();
  scanner->preload([&](const std::expected<void, std::string>& outcome) { outcomes.push_back(outcome); });
  runUntil([&] { return outcomes.size() == 2; });
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_TRUE(outcomes[1]);
  EXPECT_TRUE(scanner->modelsLoaded());
  EXPECT_EQ(embedderLoads, 2);
  EXPECT_FALSE(loadedOnMainThread);
}

TEST_F(ScannerFixture, ACameraSendingOnlyUnreadablePicturesIsReportedAsTheLooksFailure) {
  backend->unreadable = [](int) { return true; };
  std::vector<std::pair<int, std::string>> failures;
  scanner->onFailure = [&](int id, const std::string& reason) { failures.emplace_back(id, reason); };
  ASSERT_TRUE(scanner->start(7, configuration({}), record()));
  for (int i = 0; i < 2500 && failures.empty(); ++i) {
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], (std::pair<int, std::string>{7, "The camera sends pictures that can\u2019t be read."}));
  EXPECT_TRUE(seen.empty());
}

TEST_F(ScannerFixture, PreloadLoadsOnceAndASecondPreloadDoesNotWait) {
  int completions = 0;
  scanner->preload([&](const auto&) { ++completions; });
  scanner->preload([&](const auto&) { ++completions; });
  EXPECT_EQ(completions, 1) << "the second preload completes at once";
  for (int i = 0; i < 2500 && completions < 2; ++i) {
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(completions, 2);
  EXPECT_TRUE(scanner->modelsLoaded());
  EXPECT_EQ(embedderLoads, 1);
  scanner->preload([&](const auto&) { ++completions; });
  EXPECT_EQ(completions, 3);
  EXPECT_EQ(embedderLoads, 1) << "nothing loads again";
}

}  // namespace
}  // namespace quorvale
