#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <opencv2/core.hpp>
#include <thread>

#include "QuorvaleKit/shared/FamilyCameraUse.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "tests/support/PretendCamera.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Candidate = CameraFormatPicker::Candidate;

TEST(CameraFormatPicker, ChoosesAsTheRulesSay) {
  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases{
      {"empty", {}, std::nullopt},
      {"largest fast within 720", {{1920, 1080, 30}, {1280, 720, 30}, {640, 480, 30}}, 1},
      {"only fast one is too tall: smallest fast", {{1920, 1080, 60}, {1280, 720, 24}}, 0},
      {"none fast: largest within limit", {{1280, 720, 24}, {640, 480, 24}}, 0},
      {"none fast, all too tall: the first", {{2560, 1440, 15}, {1920, 1080, 24}}, 0},
      {"same size twice: the first", {{640, 480, 30}, {640, 480, 30}}, 0},
      {"tolerance accepts 29.99", {{640, 480, 29.99}, {1280, 720, 15}}, 0},
      {"just under tolerance is slow", {{640, 480, 29.98}, {1280, 720, 15}}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CameraFormatPicker::choose(c.candidates, 720, 30), c.expected) << c.what;
  }
}

TEST(CameraFrameImage, ScalesDownToTheLongEdgeButNeverUp) {
  const cv::Mat hd(1080, 1920, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  const cv::Mat small = CameraManager::makeFrameImage(hd, 640);
  EXPECT_EQ(small.cols, 640);
  EXPECT_EQ(small.rows, 360);
  EXPECT_EQ(small.channels(), 3);
  const cv::Mat vga(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
  const cv::Mat same = CameraManager::makeFrameImage(vga, 640);
  EXPECT_EQ(same.size(), vga.size());
}

TEST(CameraFrameCrop, GrowsClipsAndLimitsTheEdge) {
  CameraFrame frame{1, cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 0)), Size{640, 480}, 0};
  // 1.3 × (230 × 300) = 299 × 390: returned unscaled under a 448 limit.
  const cv::Mat face = CameraManager::crop(frame, Rect{200, 45, 230, 300}, 448);
  EXPECT_EQ(face.cols, 299);
  EXPECT_EQ(face.rows, 390);
  // A face at the left border is cut at the border.
  const cv::Mat border = CameraManager::crop(frame, Rect{-50, 100, 100, 100}, 448);
  EXPECT_EQ(border.cols, 65);
  EXPECT_EQ(border.rows, 130);
  // Entirely outside: nothing.
  EXPECT_TRUE(CameraManager::crop(frame, Rect{700, 100, 50, 50}, 448).empty());
  // A big face is scaled so its long side is the limit.
  const cv::Mat big = CameraManager::crop(frame, Rect{100, 10, 400, 400}, 300);
  EXPECT_EQ(std::max(big.cols, big.rows), 300);
}

using PretendBackend = test::PretendCaptureBackend;

class RecordingClaims final : public CameraClaims {
 public:
  void claim(const std::string& name) override { log.push_back("claim " + name); }
  void release(const std::string& name) override { log.push_back("release " + name); }
  std::vector<std::string> log;
};

std::optional<CameraFrame> waitForFrame(const CameraManager& camera, std::uint64_t after = 0) {
  for (int i = 0; i < 15000; ++i) {
    if (auto frame = camera.latestFrame(); frame && frame->id > after) return frame;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// Waits until the worker has taken a start, so that a stop queued after it can be waited for.
void waitRunning(const CameraManager& camera) {
  for (int i = 0; i < 15000 && !camera.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(camera.isRunning());
}

// Waits until the capture is (or is not) running, which the worker only records after it has
// posted the stop's release check, then runs what it posted to the main loop.
void settle(test::ManualMainLoop& loop, const CameraManager& camera, bool running = false) {
  for (int i = 0; i < 15000 && camera.isRunning() != running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  loop.runPending();
}

// Runs the loop's posted work until the condition holds; false when it never did.
bool runUntil(test::ManualMainLoop& loop, const std::function<bool()>& condition) {
  for (int i = 0; i < 15000; ++i) {
    loop.runPending();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct CameraFixture : ::testing::Test {
  test::ManualMainLoop loop;
  std::shared_ptr<PretendBackend> backend = std::make_shared<PretendBackend>();
  std::shared_ptr<RecordingClaims> claims = std::make_shared<RecordingClaims>();
  std::shared_ptr<CameraManager> camera = CameraManager::make(640, backend, claims, loop);
};

TEST_F(CameraFixture, FramesAreNumberedFromOneAndKeepRisingAcrossStarts) {
  // The second picture waits until the first was seen, so a busy machine cannot skip it.
  std::atomic<bool> firstSeen{false};
  backend->picture = [&](int n) {
    for (int i = 0; n == 1 && !firstSeen && i < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cv::Mat(720, 1280, CV_8UC3, cv::Scalar(50, 60, 70));
  };
  ASSERT_TRUE(camera->start(std::nullopt));
  const auto first = waitForFrame(*camera);
  firstSeen = true;
  ASSERT_TRUE(first);
  EXPECT_EQ(backend->openedID(), "front");
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(first->image.cols, 640);
  EXPECT_EQ(first->sourceSize, (Size{640, 360}));
  const auto later = waitForFrame(*camera, first->id);
  ASSERT_TRUE(later);
  camera->stop();
  EXPECT_FALSE(camera->latestFrame());
  settle(loop, *camera);
  ASSERT_TRUE(camera->start(std::nullopt));
  EXPECT_FALSE(camera->latestFrame());
  const auto afterRestart = waitForFrame(*camera);
  ASSERT_TRUE(afterRestart);
  EXPECT_GT(afterRestart->id, later->id);
}

// A look that analyses fewer frames than the camera gives picks among those it passed over: the newest
// few, in order, each once, and none of a stopped capture.
TEST_F(CameraFixture, KeepsTheNewestFramesInOrderForALookToPickAmong) {
  constexpr int kStored = 12;
  std::atomic<bool> release{false};
  backend->picture = [&](int n) {
    for (int i = 0; n >= kStored && !release && i < 5000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cv::Mat(720, 1280, CV_8UC3, cv::Scalar(n, n, n));
  };
  ASSERT_TRUE(camera->start(std::nullopt));
  std::optional<CameraFrame> newest;
  while ((newest = waitForFrame(*camera, newest ? newest->id : 0)) && newest->id < std::uint64_t(kStored)) {
  }
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->id, std::uint64_t(kStored));
  const auto kept = camera->framesAfter(std::nullopt);
  ASSERT_EQ(kept.size(), CameraManager::keptFrames);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::uint64_t id = kStored - CameraManager::keptFrames + 1 + k;
    EXPECT_EQ(kept[k].id, id);
    EXPECT_EQ(kept[k].image.at<cv::Vec3b>(0, 0)[0], id - 1) << "each frame keeps its own picture";
  }
  const auto after = camera->framesAfter(kStored - 2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, std::uint64_t(kStored - 1));
  EXPECT_EQ(after[1].id, std::uint64_t(kStored));
  EXPECT_TRUE(camera->framesAfter(kStored).empty());
  release = true;
  camera->stop();
  EXPECT_TRUE(camera->framesAfter(std::nullopt).empty()) << "frames of a stopped capture were kept";
  settle(loop, *camera);
}

TEST_F(CameraFixture, ClaimsOnceAndReleasesOnlyAfterTheLastStop) {
  ASSERT_TRUE(camera->start(std::nullopt));
  ASSERT_TRUE(camera->start(std::nullopt));
  waitRunning(*camera);
  EXPECT_EQ(backend->opens.load(), 1) << "the same camera keeps its input";
  EXPECT_EQ(claims->log, (std::vector<std::string>{"claim unlock"}));
  camera->stop();
  ASSERT_TRUE(camera->start(std::nullopt));  // before the deferred release ran
  settle(loop, *camera, /*running=*/true);
  waitRunning(*camera);
  EXPECT_EQ(claims->log, (std::vector<std::string>{"claim unlock"})) << "a stale stop releases nothing";
  camera->stop();
  // The worker may still be between the first stop and the second start: "not running" alone could be
  // that moment, so wait for the release itself.
  ASSERT_TRUE(runUntil(loop, [&] { return claims->log.size() >= 2; })) << "the last stop never released";
  settle(loop, *camera);
  EXPECT_EQ(claims->log, (std::vector<std::string>{"claim unlock", "release unlock"}));
  EXPECT_FALSE(camera->isRunning());
}

// A look's end turns the camera off, not only the taking of pictures: an open device keeps streaming,
// with its light on and other programs shut out. The next look opens it again.
TEST_F(CameraFixture, StoppingLetsTheDeviceGoAndTheNextStartOpensItAgain) {
  ASSERT_TRUE(camera->start(std::nullopt));
  ASSERT_TRUE(waitForFrame(*camera));
  EXPECT_TRUE(backend->held);
  camera->stop();
  settle(loop, *camera);
  EXPECT_FALSE(backend->held) << "the camera stayed open after the look";
  const int readsWhenStopped = backend->reads.load();
  ASSERT_TRUE(camera->start(std::nullopt));
  const auto again = waitForFrame(*camera);
  ASSERT_TRUE(again);
  EXPECT_TRUE(backend->held);
  EXPECT_EQ(backend->opens.load(), 2);
  EXPECT_GT(backend->reads.load(), readsWhenStopped);
  // A stop and a start in one breath: the device is let go and opened again, in that order.
  camera->stop();
  ASSERT_TRUE(camera->start(std::nullopt));
  ASSERT_TRUE(waitForFrame(*camera, again->id));
  EXPECT_TRUE(backend->held);
  EXPECT_EQ(backend->opens.load(), 3);
  camera->stop();
  settle(loop, *camera);
  EXPECT_FALSE(backend->held);
}

TEST_F(CameraFixture, StopWithoutStartReleasesNothing) {
  camera->stop();
  settle(loop, *camera);
  EXPECT_TRUE(claims->log.empty());
}

TEST_F(CameraFixture, ChoosesTheSavedCameraOrFallsBackToTheDefault) {
  ASSERT_TRUE(camera->start(std::string("usb")));
  ASSERT_TRUE(waitForFrame(*camera));
  EXPECT_EQ(backend->openedID(), "usb");
  ASSERT_TRUE(camera->start(std::string("gone")));
  ASSERT_TRUE(waitForFrame(*camera));
  EXPECT_EQ(backend->openedID(), "front");
  EXPECT_EQ(backend->opens.load(), 2) << "a different camera replaces the input";
}

TEST_F(CameraFixture, ErrorsCarryTheirSentences) {
  backend->permit = CameraPermission::denied;
  auto denied = camera->start(std::nullopt);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), CameraError::notAllowed());
  EXPECT_EQ(denied.error().message(),
            "Quorvale Unlock isn\u2019t allowed to use the camera: this account can\u2019t open it. Adding the "
            "account to the video group allows it.");
  EXPECT_EQ(backend->opens.load(), 0);

  // A camera that cannot be opened says so through onFailure, and its claim is given back.
  backend->permit = CameraPermission::granted;
  backend->failOpenWith = "Device or resource busy";
  std::vector<CameraError> failures;
  camera->onFailure = [&](const CameraError& error) { failures.push_back(error); };
  ASSERT_TRUE(camera->start(std::nullopt));
  ASSERT_TRUE(runUntil(loop, [&] { return !failures.empty(); }));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message(), "The camera couldn\u2019t be opened: Device or resource busy");
  EXPECT_EQ(camera->failure(), failures[0]);
  EXPECT_FALSE(camera->isRunning());
  EXPECT_EQ(claims->log, (std::vector<std::string>{"claim unlock", "release unlock"}));

  backend->cameras.clear();
  auto none = camera->start(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "No camera found.");

  // After a failed open the next start tries again.
  backend->cameras = {{"front", "Front Camera"}};
  backend->failOpenWith.reset();
  EXPECT_TRUE(camera->start(std::nullopt));
  EXPECT_TRUE(waitForFrame(*camera));
  EXPECT_EQ(backend->opens.load(), 2);
  EXPECT_EQ(failures.size(), 1u);
}

// Opening a camera can take seconds: start hands it to the camera's worker and returns at once.
TEST_F(CameraFixture, StartNeverWaitsForTheCameraToOpen) {
  std::promise<void> letOpen;
  std::shared_future<void> gate = letOpen.get_future().share();
  backend->beforeOpen = [gate] { gate.wait_for(std::chrono::seconds(60)); };
  ASSERT_TRUE(camera->start(std::nullopt));
  EXPECT_EQ(backend->opens.load(), 0) << "start waited for the camera to open";
  EXPECT_FALSE(camera->isRunning());
  letOpen.set_value();
  EXPECT_TRUE(waitForFrame(*camera));
  EXPECT_EQ(backend->opens.load(), 1);
  camera->stop();
  settle(loop, *camera);
}

TEST_F(CameraFixture, ACameraSendingOnlyUnreadablePicturesFailsInsteadOfRunningOn) {
  struct Case {
    const char* name;
    std::function<bool(int)> unreadable;
    bool fails;
  };
  const int limit = CameraManager::unreadablePicturesBeforeFailure;
  const std::vector<Case> cases = {
      {"every picture unreadable", [](int) { return true; }, true},
      {"unreadable after a few good ones", [](int n) { return n >= 3; }, true},
      // Now and then a damaged picture among good ones is no broken camera.
      {"one unreadable picture in every few", [limit](int n) { return n % limit != 0; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pretend = std::make_shared<PretendBackend>();
    pretend->unreadable = c.unreadable;
    auto manager = CameraManager::make(640, pretend, claims, loop);
    std::vector<CameraError> failures;
    manager->onFailure = [&](const CameraError& error) { failures.push_back(error); };
    ASSERT_TRUE(manager->start(std::nullopt));
    for (int i = 0; i < 1000 && pretend->reads < 4 * limit; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    loop.runPending();
    if (c.fails) {
      EXPECT_EQ(manager->failure(), CameraError::unreadablePictures());
      EXPECT_EQ(failures, std::vector<CameraError>{CameraError::unreadablePictures()});
      EXPECT_EQ(failures.at(0).message(), "The camera sends pictures that can\u2019t be read.");
      // Failed: nothing more is stored, whatever comes.
      const auto frameAfterFailure = manager->latestFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(manager->latestFrame().has_value(), frameAfterFailure.has_value());
    } else {
      EXPECT_EQ(manager->failure(), std::nullopt);
      EXPECT_TRUE(failures.empty());
      EXPECT_TRUE(manager->latestFrame());
    }
    manager->stop();
    settle(loop, *manager);
    // A new start begins with a clean slate.
    pretend->unreadable = nullptr;
    ASSERT_TRUE(manager->start(std::nullopt));
    EXPECT_EQ(manager->failure(), std::nullopt);
    EXPECT_TRUE(waitForFrame(*manager));
    manager->stop();
    settle(loop, *manager);
  }
}

TEST_F(CameraFixture, TwoManagersEachClaim) {
  auto second = CameraManager::make(640, backend, claims, loop);
  ASSERT_TRUE(camera->start(std::nullopt));
  ASSERT_TRUE(second->start(std::nullopt));
  waitRunning(*camera);
  waitRunning(*second);
  camera->stop();
  settle(loop, *camera);
  // The release is posted once the capture has stopped, which may be after the manager says it stopped.
  ASSERT_TRUE(runUntil(loop, [&] { return claims->log.size() >= 3; }));
  EXPECT_EQ(claims->log, (std::vector<std::string>{"claim unlock", "claim unlock", "release unlock"}));
  second->stop();
  settle(loop, *second);
  ASSERT_TRUE(runUntil(loop, [&] { return claims->log.size() >= 4; }));
  EXPECT_EQ(claims->log.back(), "release unlock");
  EXPECT_EQ(claims->log.size(), 4u);
}

TEST_F(CameraFixture, AReleaseAfterTheManagerIsGoneDoesNothing) {
  ASSERT_TRUE(camera->start(std::nullopt));
  waitRunning(*camera);
  camera->stop();
  for (int i = 0; i < 1000 && camera->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  camera.reset();  // the release check is posted but has not run
  loop.runPending();
  EXPECT_EQ(claims->log, (std::vector<std::string>{"claim unlock"}));
}

TEST(CameraManagerFamilyClaims, TheSharedDocumentShowsTheUnlockClaimWhileCapturing) {
  test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  SharedDocuments::setNamespace(std::nullopt);
  test::ManualMainLoop loop;
  FamilyCamera family(loop, std::make_shared<InProcessChangeNotifier>(loop));
  auto backend = std::make_shared<PretendBackend>();
  auto camera = CameraManager::make(640, backend, familyCameraClaims(family), loop);
  ASSERT_TRUE(camera->start(std::nullopt));
  waitRunning(*camera);
  EXPECT_EQ(family.claimants(), (std::set<std::string>{"unlock"}));
  EXPECT_TRUE(family.isClaimed());
  camera->stop();
  settle(loop, *camera);
  EXPECT_TRUE(family.holders().empty()) << "this process holds no claim once capture stopped";
  loop.advance(FamilyCamera::releaseLinger + 0.5);
  EXPECT_TRUE(family.claimants().empty()) << "the released claim lingers briefly, then ends";
}

}  // namespace
}  // namespace quorvale
