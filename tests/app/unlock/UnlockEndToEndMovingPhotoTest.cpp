// A photograph of the owner moved in front of the camera, or standing still before it, must get nothing
// typed. The photo is a frame of the owner's live clip, so it has no print or screen texture and its
// face is the owner's own: only what no picture gives can tell it from the owner.

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "tests/app/unlock/UnlockSessionHarness.h"

namespace quorvale {
namespace {

TEST(UnlockEndToEndMovingPhoto, InAPrivateDesktopSession) { runInPrivateSession("UnlockSession.A*PhotoOfTheOwner*"); }

// Writes the frames of a photo held up and moved: tilted about both axes, shifted and turned.
void writeMovingPhoto(const fs::path& folder) {
  cv::VideoCapture clip(liveness("live-d12.mp4").string());
  cv::Mat photo;
  for (int i = 0; i <= 40 && clip.read(photo); ++i) {
  }
  ASSERT_FALSE(photo.empty());
  const cv::Size size(640, 480);
  const float w = static_cast<float>(photo.cols), h = static_cast<float>(photo.rows);
  const std::vector<cv::Point2f> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int f = 0; f < 75; ++f) {
    const double t = f / 25.0;
    const double tilt = 0.12 * std::sin(2 * M_PI * t / 1.5);  // turning the print left and right
    const double nod = 0.06 * std::sin(2 * M_PI * t / 2.1);   // and up and down
    const double cx = 320 + 30 * std::sin(2 * M_PI * t / 2.5), cy = 240 + 12 * std::cos(2 * M_PI * t / 1.9);
    const double half = 170;
    auto corner = [&](double sx, double sy) {
      const double depth = 1.0 + tilt * sx + nod * sy;  // the near edge looks larger
      return cv::Point2f(static_cast<float>(cx + sx * half * depth), static_cast<float>(cy + sy * half * depth));
    };
    const std::vector<cv::Point2f> target{corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
    cv::Mat frame(size, CV_8UC3, cv::Scalar(150, 140, 130));
    cv::warpPerspective(photo, frame, cv::getPerspectiveTransform(corners, target), size, cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", f);
    ASSERT_TRUE(cv::imwrite((folder / name).string(), frame));
  }
}

TEST_F(UnlockSession, AMovingPhotoOfTheOwnerGetsNothingTyped) {
  test::TempDir camera;
  writeMovingPhoto(camera.path());
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(camera.path());
  lockAndPressSpace();
  // The look's own state shows whether the photo matched the owner: the log names a match only
  // once it is confirmed real.
  std::optional<std::string> matched;
  std::size_t logWhenMatched = 0;
  ASSERT_TRUE(pump(
      [&] {
        const auto& phase = model->coordinator()->machine().phase();
        if (!matched && phase.kind == UnlockMachine::Phase::Kind::scanning && phase.scan->match) {
          matched = phase.scan->match->name;
          logWhenMatched = log.size();
        }
        return lookEnded();
      },
      40.0))
      << ::testing::PrintToString(log);
  pump([] { return false; }, 0.5);
  // Refused for the right reason: the photo was taken for the owner, then the liveness checks
  // turned it away. A failed camera or a face never matched would type nothing too.
  EXPECT_EQ(matched, std::optional<std::string>("owner")) << ::testing::PrintToString(log);
  const auto turnedAway =
      std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("Turned away: ", 0) == 0; });
  ASSERT_NE(turnedAway, log.end()) << ::testing::PrintToString(log);
  EXPECT_GE(static_cast<std::size_t>(turnedAway - log.begin()), logWhenMatched) << ::testing::PrintToString(log);
  EXPECT_FALSE(loggedPrefix("Recognised")) << ::testing::PrintToString(log);
  EXPECT_FALSE(loggedPrefix("Camera unavailable")) << ::testing::PrintToString(log);
  EXPECT_FALSE(logged("Typed the password and Return")) << ::testing::PrintToString(log);
  EXPECT_FALSE(typedPassword(locker.transcript())) << locker.transcript();
}

// The same photo on a stand, with the camera's own grain: its texture is the owner's live face's, and
// it never moves, so nothing turns it away; it is never confirmed either, and the look runs out.
TEST_F(UnlockSession, AStillPhotoOfTheOwnerGetsNothingTyped) {
  test::TempDir camera;
  {
    cv::VideoCapture clip(liveness("live-d12.mp4").string());
    cv::Mat photo;
    for (int i = 0; i <= 40 && clip.read(photo); ++i) {
    }
    ASSERT_FALSE(photo.empty());
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(150, 140, 130));
    cv::Mat fitted;
    cv::resize(photo, fitted, cv::Size(400, 400), 0, 0, cv::INTER_AREA);
    fitted.copyTo(frame(cv::Rect(120, 40, 400, 400)));
    cv::RNG rng(7);
    for (int f = 0; f < 75; ++f) {
      cv::Mat grain(frame.size(), CV_16SC3), wide, out;
      rng.fill(grain, cv::RNG::NORMAL, 0, 2);
      frame.convertTo(wide, CV_16SC3);
      wide += grain;
      wide.convertTo(out, CV_8U);
      char name[32];
      std::snprintf(name, sizeof name, "%04d.png", f);
      ASSERT_TRUE(cv::imwrite((camera.path() / name).string(), out));
    }
  }
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(camera.path());
  lockAndPressSpace();
  std::optional<std::string> matched;
  ASSERT_TRUE(pump(
      [&] {
        const auto& phase = model->coordinator()->machine().phase();
        if (!matched && phase.kind == UnlockMachine::Phase::Kind::scanning && phase.scan->match)
          matched = phase.scan->match->name;
        return lookEnded();
      },
      40.0))
      << ::testing::PrintToString(log);
  pump([] { return false; }, 0.5);
  // Taken for the owner, and still refused: the face was never confirmed live.
  EXPECT_EQ(matched, std::optional<std::string>("owner")) << ::testing::PrintToString(log);
  EXPECT_FALSE(loggedPrefix("Recognised")) << ::testing::PrintToString(log);
  EXPECT_FALSE(loggedPrefix("Camera unavailable")) << ::testing::PrintToString(log);
  EXPECT_FALSE(logged("Typed the password and Return")) << ::testing::PrintToString(log);
  EXPECT_FALSE(typedPassword(locker.transcript())) << locker.transcript();
}

}  // namespace
}  // namespace quorvale
