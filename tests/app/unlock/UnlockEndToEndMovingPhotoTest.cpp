// A photograph of the owner moved in front of the camera must get nothing typed. The photo is a
// frame of the owner's live clip, warped frame by frame as a held print is tilted and moved, so
// it has no print or screen texture: only the geometric liveness cues can turn it away.

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "tests/app/unlock/UnlockSessionHarness.h"

namespace quorvale {
namespace {

TEST(UnlockEndToEndMovingPhoto, InAPrivateDesktopSession) { runInPrivateSession("UnlockSession.AMovingPhoto*"); }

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

}  // namespace
}  // namespace quorvale
