#include <algorithm>
#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

class Locked final : public LockStateReading {
 public:
  bool isLocked() const override { return true; }
};

class Idle final : public SpaceKeyListening, public ActivityWatching {
 public:
  void start() override {}
  void stop() override {}
};

class NoTyping final : public PasswordTyping {
 public:
  int asked = 0;
  void type(std::function<bool()>, std::function<void(TypingOutcome)>) override { ++asked; }
};

class LoopClock final : public UnlockClock {
 public:
  explicit LoopClock(MainLoop& loop) : loop_(loop) {}
  TimePoint now() const override { return loop_.now(); }
  std::shared_ptr<UnlockTimerToken> schedule(TimePoint at, std::function<void()> action) override {
    struct Token final : UnlockTimerToken {
      std::shared_ptr<TimerToken> timer;
      void cancel() override { timer->cancel(); }
    };
    auto token = std::make_shared<Token>();
    token->timer = loop_.schedule(at, 0.05, std::move(action));
    return token;
  }

 private:
  MainLoop& loop_;
};

// The real scanner, counting what it delivers, so the engine's clock can move per analysed frame.
class CountingScanner final : public FaceScanning {
 public:
  explicit CountingScanner(std::shared_ptr<CameraFaceScanner> scanner) : scanner_(std::move(scanner)) {}
  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override {
    scanner_->onFailure = onFailure;
    return scanner_->start(scanID, configuration, [this, onObservation](int id, const ScanObservation& o) {
      ++delivered;
      onObservation(id, o);
    });
  }
  void stop() override { scanner_->stop(); }
  bool isRunning() const override { return scanner_->isRunning(); }
  int delivered = 0;

 private:
  std::shared_ptr<CameraFaceScanner> scanner_;
};

// Recognition alone is under test: every frame's liveness counts as confirmed, since still
// photographs must never pass the real liveness checks.
LivenessJudge alwaysLive(LivenessMode) {
  return [](const LivenessFrame&, const std::optional<Uuid>&) { return LivenessDecision::confirmed(); };
}

struct PhotoLookFixture : ::testing::Test {
  void SetUp() override {
    const auto faces = test::faceFixturesDir();
    QUORVALE_REQUIRE(faces.has_value(), "the face photographs");
    QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
    photos = *faces;
    auto loaded = FaceModels::loadRecognition(test::buildModelFolder());
    ASSERT_TRUE(loaded) << loaded.error().message();
    models = *loaded;
  }

  // person-a from two photographs, as the enrolment would save them.
  FaceIdentity enrolPersonA() {
    const FaceRecognizer recognizer(models.detector, models.embedder);
    FaceIdentity identity;
    identity.id = Uuid::random();
    identity.name = "person-a";
    identity.modelIdentifier = models.embedder->modelIdentifier();
    identity.dimension = models.embedder->dimension();
    for (const char* name : {"1.jpg", "2.jpg"}) {
      const cv::Mat image = cv::imread((photos / "person-a" / name).string());
      auto detected = models.detector->detectFaces(image);
      EXPECT_TRUE(detected);
      const auto face = FaceRecognizer::primaryFace(detected.value_or(std::vector<DetectedFace>{}));
      EXPECT_TRUE(face);
      if (!face) continue;
      auto recognition = recognizer.recognize(*face, image);
      EXPECT_TRUE(recognition);
      if (recognition) identity.samples.push_back({recognition->embedding, "centre", 0, std::nullopt});
    }
    return identity;
  }

  // Runs one look with the given folder as the camera and returns the coordinator's log.
  std::vector<std::string> lookAt(const fs::path& folder, const std::vector<FaceIdentity>& identities) {
    test::ManualMainLoop loop;
    auto camera = CameraManager::make(640, std::make_shared<FileCaptureBackend>(folder, 50), nullptr, loop);
    auto scanner = CameraFaceScanner::make(
        camera, [this]() -> std::expected<RecognitionModels, FaceModelError> { return models; },
        [] { return std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError>(nullptr); }, loop, alwaysLive);
    auto idle = std::make_shared<Idle>();
    auto typist = std::make_shared<NoTyping>();
    auto counting = std::make_shared<CountingScanner>(scanner);
    auto coordinator = UnlockCoordinator::make(
        std::make_shared<Locked>(), counting, typist, nullptr, idle, idle, std::make_shared<LoopClock>(loop),
        PasswordHealth{}, [&] {
          UnlockReadiness r;
          r.isEnabled = true;
          r.triggers = {UnlockTrigger::onSpace};
          r.vaultUnlocked = r.passwordSaved = r.accessibilityTrusted = r.spaceKeyAccess = true;
          r.scanDuration = 5.0;
          r.scan = ScanConfiguration{std::nullopt, identities, MatchStrictness::standard, LivenessMode::standard};
          return r;
        });
    std::vector<std::string> log;
    coordinator->onLog = [&](const std::string& line) { log.push_back(line); };
    coordinator->lockEvent(LockEvent::screenLocked, false);
    coordinator->handle(UnlockMachine::Event::spaceKey());
    // The engine's clock moves 0.4 s for every analysed frame, however slowly frames are analysed,
    // so a look's 5 s hold about a dozen frames and the 2 s grace about five.
    int seen = 0;
    for (int turn = 0; turn < 15000 && coordinator->machine().isScanning(); ++turn) {
      loop.runPending();
      if (counting->delivered > seen) {
        seen = counting->delivered;
        loop.advance(0.4);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    coordinator->stop();
    scanner->stop();
    loop.runPending();
    return log;
  }

  bool logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  fs::path photos;
  RecognitionModels models;
};

TEST_F(PhotoLookFixture, TheEnrolledPersonIsRecognisedFromPhotographsNotEnrolled) {
  const FaceIdentity personA = enrolPersonA();
  // One photograph per look, as a camera sees one face: a folder of them played in turn is a face that
  // jumps between frames, and which frames a loaded machine analysed then decided the look.
  for (const char* name : {"3.jpg", "4.jpg"}) {
    test::TempDir camera;
    fs::copy_file(photos / "person-a" / name, camera / name);
    const auto log = lookAt(camera.path(), {personA});
    EXPECT_TRUE(logged(log, "Recognised person-a")) << name << ": " << ::testing::PrintToString(log);
  }
}

TEST_F(PhotoLookFixture, SomeoneElseIsNotRecognisedAfterTheGrace) {
  const auto log = lookAt(photos / "person-b", {enrolPersonA()});
  EXPECT_FALSE(logged(log, "Recognised person-a"));
  EXPECT_TRUE(logged(log, "Not recognised")) << ::testing::PrintToString(log);
}

TEST_F(PhotoLookFixture, NoFaceMatchesNothing) {
  test::TempDir empty;
  cv::imwrite((empty / "wall.png").string(), cv::Mat(480, 640, CV_8UC3, cv::Scalar(180, 170, 160)));
  const auto log = lookAt(empty.path(), {enrolPersonA()});
  EXPECT_TRUE(logged(log, "Stopped looking: no answer in time")) << ::testing::PrintToString(log);
  EXPECT_FALSE(logged(log, "Not recognised"));
}

}  // namespace
}  // namespace quorvale
