// The enrolment capture over the file camera playing real photographs, with a scripted recognizer
// standing in for the face models so that every pose can be held on cue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "QuorvaleUnlock/onboarding/EnrolmentCapture.h"
#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "tests/support/EnrolmentFrames.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

DetectedFace faceOfWidth(double width, double pixelWidth, std::optional<float> yaw = 0.0F,
                         std::optional<float> pitch = 0.0F) {
  DetectedFace face;
  face.normalizedBoundingBox = {0.3, 0.3, width, width};
  face.boundingBox = {100, 100, pixelWidth, pixelWidth};
  face.yaw = yaw;
  face.pitch = pitch;
  face.quality = 0.8F;
  return face;
}

// Finds what it is told to; can hold the worker inside detection until let go.
class ScriptedRecognizer final : public EnrolmentRecognizer {
 public:
  std::expected<std::vector<DetectedFace>, FaceModelError> detect(const cv::Mat& image) override {
    std::unique_lock lock(lock_);
    ++calls_;
    longestEdge_ = std::max(longestEdge_, std::max(image.cols, image.rows));
    entered_.notify_all();
    gateChanged_.wait(lock, [&] { return !closed_; });
    if (detectFails_) return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput, "boom"});
    return faces_;
  }
  std::expected<FaceRecognition, FaceRecognizerFailure> recognize(const DetectedFace& face, const cv::Mat&) override {
    std::lock_guard lock(lock_);
    if (recognizeFails_) return std::unexpected(FaceRecognizerFailure(FaceRecognitionError::cannotAlign));
    FaceRecognition recognition;
    recognition.embedding = std::vector<float>(8, 0.35F);
    recognition.alignmentTier = tier_;
    recognition.face = face;
    return recognition;
  }

  void show(std::vector<DetectedFace> faces) {
    std::lock_guard lock(lock_);
    faces_ = std::move(faces);
  }
  void holdPose(EnrollmentPose pose) {
    const auto [yaw, pitch] = test::anglesFor(pose);
    show({faceOfWidth(0.4, 256, yaw, pitch)});
  }
  void failDetection(bool fails) {
    std::lock_guard lock(lock_);
    detectFails_ = fails;
  }
  void failRecognition(bool fails) {
    std::lock_guard lock(lock_);
    recognizeFails_ = fails;
  }
  void setTier(AlignmentTier tier) {
    std::lock_guard lock(lock_);
    tier_ = tier;
  }
  void close() {
    std::lock_guard lock(lock_);
    closed_ = true;
  }
  void open() {
    {
      std::lock_guard lock(lock_);
      closed_ = false;
    }
    gateChanged_.notify_all();
  }
  // Waits until detection has been entered more than `count` times.
  bool waitForCallsAbove(int count) {
    std::unique_lock lock(lock_);
    return entered_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ > count; });
  }
  int calls() {
    std::lock_guard lock(lock_);
    return calls_;
  }
  int longestEdge() {
    std::lock_guard lock(lock_);
    return longestEdge_;
  }

 private:
  std::mutex lock_;
  std::condition_variable entered_, gateChanged_;
  std::vector<DetectedFace> faces_;
  bool detectFails_ = false, recognizeFails_ = false, closed_ = false;
  AlignmentTier tier_ = AlignmentTier::fivePoint;
  int calls_ = 0;
  int longestEdge_ = 0;
};

// The file camera with a permission and open failures that the test can switch.
class SwitchableCamera final : public CaptureBackend {
 public:
  explicit SwitchableCamera(std::filesystem::path folder) : files_(std::move(folder), 30, true) {}
  CameraPermission permit = CameraPermission::granted;
  std::optional<std::string> failOpenWith;
  bool noCamera = false;
  std::atomic<int> opens{0};
  // Runs on the camera's worker as each open begins (a slow camera waits here).
  std::function<void()> beforeOpen;

  CameraPermission permission() const override { return permit; }
  std::vector<CameraDevice> devices() const override {
    return noCamera ? std::vector<CameraDevice>{} : files_.devices();
  }
  std::optional<CameraDevice> defaultDevice() const override {
    return noCamera ? std::nullopt : files_.defaultDevice();
  }
  std::expected<void, std::string> open(const CameraDevice& device) override {
    if (beforeOpen) beforeOpen();
    ++opens;
    if (failOpenWith) return std::unexpected(*failOpenWith);
    return files_.open(device);
  }
  void close() override { files_.close(); }
  cv::Mat read() override { return files_.read(); }

 private:
  FileCaptureBackend files_;
};

// Counts the work handed to the main thread.
class CountingLoop final : public MainLoop {
 public:
  explicit CountingLoop(test::ManualMainLoop& inner) : inner_(inner) {}
  std::atomic<int> posts{0};
  TimePoint now() const override { return inner_.now(); }
  void post(std::function<void()> action) override {
    ++posts;
    inner_.post(std::move(action));
  }
  std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()> action) override {
    return inner_.schedule(at, tolerance, std::move(action));
  }

 private:
  test::ManualMainLoop& inner_;
};

class EnrolmentCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto faces = test::faceFixturesDir();
    QUORVALE_REQUIRE(faces, "the face photographs in the shared fixtures");
    camera = std::make_shared<SwitchableCamera>(*faces / "person-a");
    capture = std::make_unique<EnrolmentCapture>(EnrolmentCapture::Services{
        counting, camera, nullptr,
        [this]() -> std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError> {
          ++loads;
          if (modelError) return std::unexpected(*modelError);
          return recognizer;
        },
        [this](std::function<void(bool)> done) { prompts.push_back(std::move(done)); }, [this] { ++ticks; }});
    capture->setOnComplete([this] {
      ++completions;
      EXPECT_FALSE(capture->running()) << "the callback comes after the capture stopped";
    });
  }
  void TearDown() override {
    recognizer->open();
    capture.reset();
  }

  // Moves the main loop on in small steps until the condition holds.
  bool pumpUntil(const std::function<bool()>& condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      loop.advance(0.05);
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  test::ManualMainLoop loop;
  CountingLoop counting{loop};
  std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
  std::shared_ptr<SwitchableCamera> camera;
  std::optional<FaceModelError> modelError;
  std::atomic<int> loads{0};
  std::vector<std::function<void(bool)>> prompts;
  int ticks = 0;
  int completions = 0;
  std::unique_ptr<EnrolmentCapture> capture;
};

TEST(EnrolmentFrameTest, OnePictureBecomesTheFrameTheSessionExpects) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<DetectedFace> faces;
    bool detectFails = false;
    bool recognizeFails = false;
    AlignmentTier tier = AlignmentTier::fivePoint;
    EnrollmentFrame expected;
  };
  const std::vector<float> embedding(8, 0.35F);
  const Case cases[] = {
      {"detection failed", {faceOfWidth(0.5, 300)}, true, false, AlignmentTier::fivePoint, EnrollmentFrame::noFace()},
      {"nobody", {}, false, false, AlignmentTier::fivePoint, EnrollmentFrame::noFace()},
      {"0.19 wide", {faceOfWidth(0.19, 120)}, false, false, AlignmentTier::fivePoint, EnrollmentFrame::tooFar()},
      {"0.2 wide",
       {faceOfWidth(0.2, 128, 0.1F, -0.05F)},
       false,
       false,
       AlignmentTier::fivePoint,
       EnrollmentFrame::face(0.1F, -0.05F, 0.8F, true, embedding)},
      {"width not a number",
       {faceOfWidth(nan, 128, 0.1F)},
       false,
       false,
       AlignmentTier::fivePoint,
       EnrollmentFrame::face(0.1F, 0.0F, 0.8F, true, embedding)},
      {"two faces: the larger in pixels",
       {faceOfWidth(0.5, 100, 0.3F), faceOfWidth(0.3, 200, -0.3F)},
       false,
       false,
       AlignmentTier::fivePoint,
       EnrollmentFrame::face(-0.3F, 0.0F, 0.8F, true, embedding)},
      {"cannot align",
       {faceOfWidth(0.5, 300, 0.2F)},
       false,
       true,
       AlignmentTier::fivePoint,
       EnrollmentFrame::face(0.2F, 0.0F, 0.8F, false, {})},
      {"aligned on the eyes",
       {faceOfWidth(0.5, 300)},
       false,
       false,
       AlignmentTier::twoPoint,
       EnrollmentFrame::face(0.0F, 0.0F, 0.8F, false, embedding)},
  };
  const cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
  for (const Case& c : cases) {
    ScriptedRecognizer recognizer;
    recognizer.show(c.faces);
    recognizer.failDetection(c.detectFails);
    recognizer.failRecognition(c.recognizeFails);
    recognizer.setTier(c.tier);
    EXPECT_EQ(EnrolmentCapture::frameFor(recognizer, picture), c.expected) << c.what;
  }
}

TEST_F(EnrolmentCaptureTest, AWholeEnrolmentTicksNineTimesAndCompletesOnce) {
  capture->start(std::nullopt);
  EXPECT_TRUE(capture->starting());
  ASSERT_TRUE(pumpUntil([&] { return capture->running(); })) << capture->problem().value_or("");
  EXPECT_FALSE(capture->starting());
  EXPECT_EQ(loads, 1);

  ASSERT_TRUE(pumpUntil(
      [&] {
        if (auto pose = capture->session().currentPose()) recognizer->holdPose(*pose);
        return completions > 0;
      },
      60));
  EXPECT_EQ(ticks, 9);
  EXPECT_TRUE(capture->session().isComplete());
  EXPECT_EQ(capture->session().samples().size(), 18U);
  EXPECT_FALSE(capture->running());
  EXPECT_FALSE(capture->camera().latestFrame()) << "the camera was stopped";
  EXPECT_TRUE(pumpUntil([&] { return !capture->camera().isRunning(); }, 5));
  ASSERT_FALSE(capture->preview().empty());
  EXPECT_LE(std::max(capture->preview().cols, capture->preview().rows), 640);
  EXPECT_LE(recognizer->longestEdge(), 640) << "faces are found in the working picture, not the photo";

  pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(capture->session().samples().size(), 18U) << "the completed session stays published";
}

TEST_F(EnrolmentCaptureTest, StartingTwiceStartsOnce) {
  capture->start(std::nullopt);
  capture->start(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return capture->running(); }));
  capture->start(std::nullopt);
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(camera->opens, 1);
}

TEST_F(EnrolmentCaptureTest, AMissingModelIsToldAndTriedAgainWithoutOpeningTheCamera) {
  modelError = FaceModelError{FaceModelError::Kind::notFound, "face-mesh.json"};
  capture->start(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return !capture->starting(); }));
  EXPECT_EQ(capture->problem(), "The face model isn\u2019t in the app (face-mesh.json). Reinstall Quorvale Unlock.");
  EXPECT_FALSE(capture->running());
  EXPECT_EQ(camera->opens, 0);

  modelError = FaceModelError{FaceModelError::Kind::loadFailed, "truncated weights"};
  capture->start(std::nullopt);
  EXPECT_FALSE(capture->problem()) << "a new start clears the last problem";
  ASSERT_TRUE(pumpUntil([&] { return !capture->starting(); }));
  EXPECT_EQ(capture->problem(), "The face model couldn\u2019t be loaded: truncated weights");
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(camera->opens, 0);
}

TEST_F(EnrolmentCaptureTest, ACameraFailureIsToldAndTheLoadedModelIsKept) {
  struct Case {
    std::function<void(SwitchableCamera&)> breakIt;
    std::string problem;
  };
  const Case cases[] = {
      {[](SwitchableCamera& c) { c.permit = CameraPermission::denied; },
       "Quorvale Unlock isn\u2019t allowed to use the camera: this account can\u2019t open it. Adding the account to "
       "the "
       "video group allows it."},
      {[](SwitchableCamera& c) { c.noCamera = true; }, "No camera found."},
      {[](SwitchableCamera& c) { c.failOpenWith = "Device or resource busy"; },
       "The camera couldn\u2019t be opened: Device or resource busy"},
  };
  for (const Case& c : cases) {
    c.breakIt(*camera);
    capture->start(std::nullopt);
    // A camera that cannot be opened is told once the camera's worker tried it.
    ASSERT_TRUE(pumpUntil([&] { return !capture->starting() && capture->problem(); }));
    EXPECT_EQ(capture->problem(), c.problem);
    EXPECT_FALSE(capture->running());
    camera->permit = CameraPermission::granted;
    camera->noCamera = false;
    camera->failOpenWith.reset();
  }
  EXPECT_EQ(loads, 1) << "later starts only retry the camera";
  capture->start(std::nullopt);
  EXPECT_TRUE(capture->running()) << "with the model loaded, a start opens the camera at once";
  EXPECT_FALSE(capture->problem());
}

// Opening a camera can take seconds: the step starts at once and the camera opens on its worker.
TEST_F(EnrolmentCaptureTest, StartingNeverWaitsForTheCameraToOpen) {
  std::promise<void> letOpen;
  std::shared_future<void> gate = letOpen.get_future().share();
  camera->beforeOpen = [gate] { gate.wait_for(std::chrono::seconds(60)); };
  capture->start(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return !capture->starting(); }));
  EXPECT_TRUE(capture->running());
  EXPECT_EQ(camera->opens, 0) << "the main thread waited for the camera to open";
  letOpen.set_value();
  EXPECT_TRUE(pumpUntil([&] { return camera->opens == 1 && capture->camera().latestFrame().has_value(); }));
  EXPECT_FALSE(capture->problem());
  capture->stop();
}

TEST_F(EnrolmentCaptureTest, AStopWhileThePromptIsUpLeavesNothingForTheLateAnswer) {
  camera->permit = CameraPermission::notDetermined;
  capture->start(std::nullopt);
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_TRUE(capture->starting());
  capture->stop();
  EXPECT_FALSE(capture->starting());
  camera->permit = CameraPermission::granted;
  prompts[0](true);
  pumpUntil([] { return false; }, 0.2);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(camera->opens, 0);
  EXPECT_FALSE(capture->running());
  EXPECT_FALSE(capture->starting());
  EXPECT_FALSE(capture->problem());

  // Refused in the prompt: the camera's own refusal, and Start works again.
  camera->permit = CameraPermission::notDetermined;
  capture->start(std::nullopt);
  camera->permit = CameraPermission::denied;
  prompts[1](false);
  ASSERT_TRUE(pumpUntil([&] { return !capture->starting(); }));
  EXPECT_EQ(capture->problem(),
            "Quorvale Unlock isn\u2019t allowed to use the camera: this account can\u2019t open it. Adding the account "
            "to the "
            "video group allows it.");
  camera->permit = CameraPermission::granted;
  capture->start(std::nullopt);
  EXPECT_TRUE(capture->starting() || capture->running());
  EXPECT_TRUE(pumpUntil([&] { return capture->running(); }));
}

TEST_F(EnrolmentCaptureTest, AFrameOfTheLastRunNeverReachesTheNewSession) {
  recognizer->show({});  // a handled frame would turn the session's hint to "no face"
  capture->start(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return capture->running(); }));
  const int posted = counting.posts;
  // Let the worker hand a frame over, but do not run it yet.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counting.posts == posted && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(counting.posts, posted);

  recognizer->close();
  capture->stop();
  capture->start(std::nullopt);
  ASSERT_TRUE(capture->running());
  loop.runPending();
  EXPECT_TRUE(capture->preview().empty());
  EXPECT_EQ(capture->session().hint(), EnrollmentSession::Hint::pose(EnrollmentPose::center));

  // The new run's own frames do arrive.
  recognizer->open();
  EXPECT_TRUE(pumpUntil([&] { return capture->session().hint() == EnrollmentSession::Hint::noFace(); }));
  EXPECT_FALSE(capture->preview().empty());
}

TEST_F(EnrolmentCaptureTest, AFrameBeingAnalysedWhenStoppedIsDropped) {
  recognizer->show({});
  recognizer->close();
  capture->start(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return capture->running(); }));
  ASSERT_TRUE(recognizer->waitForCallsAbove(0));
  capture->stop();
  recognizer->open();
  pumpUntil([] { return false; }, 0.2);
  EXPECT_TRUE(capture->preview().empty());
  EXPECT_EQ(capture->session().hint(), EnrollmentSession::Hint::pose(EnrollmentPose::center));
  const int calls = recognizer->calls();
  pumpUntil([] { return false; }, 0.1);
  EXPECT_EQ(recognizer->calls(), calls) << "the stopped loop analyses nothing more";
}

TEST_F(EnrolmentCaptureTest, StopKeepsThePreviewAndResetClearsIt) {
  recognizer->holdPose(EnrollmentPose::center);
  capture->start(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return capture->running() && !capture->preview().empty(); }));
  ASSERT_TRUE(pumpUntil([&] { return capture->session().streak() > 0 || capture->session().holdStartedAt(); }));

  capture->stop();
  EXPECT_FALSE(capture->running());
  EXPECT_FALSE(capture->preview().empty());
  recognizer->close();
  capture->start(std::nullopt);
  EXPECT_FALSE(capture->preview().empty()) << "only reset clears the picture";
  EXPECT_FALSE(capture->session().holdStartedAt()) << "a new run starts the poses anew";

  capture->reset();
  EXPECT_FALSE(capture->running());
  EXPECT_FALSE(capture->camera().latestFrame()) << "the camera was stopped";
  EXPECT_TRUE(pumpUntil([&] { return !capture->camera().isRunning(); }, 5));
  EXPECT_TRUE(capture->preview().empty());
  EXPECT_FALSE(capture->problem());
  EXPECT_EQ(capture->session().poseIndex(), 0);
}

}  // namespace
}  // namespace quorvale
