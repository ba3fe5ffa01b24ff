#include <chrono>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/camera/PictureDecoding.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(FileCaptureBackend, PlaysAFolderInNameOrderThenRunsDry) {
  test::TempDir dir;
  // Written out of order; each picture's blue value tells which it is.
  for (int i : {3, 1, 2}) {
    cv::imwrite((dir / ("frame-" + std::to_string(i) + ".png")).string(),
                cv::Mat(4, 6, CV_8UC3, cv::Scalar(i * 10, 0, 0)));
  }
  std::ofstream(dir / "notes.txt") << "not a picture";
  FileCaptureBackend backend(dir.path(), 1000, /*repeat=*/false);
  ASSERT_TRUE(backend.open(*backend.defaultDevice()));
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    const cv::Mat picture = backend.read();
    ASSERT_FALSE(picture.empty());
    order.push_back(picture.at<cv::Vec3b>(0, 0)[0] / 10);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(backend.read().empty());
}

TEST(FileCaptureBackend, RepeatsWhenAsked) {
  test::TempDir dir;
  cv::imwrite((dir / "only.png").string(), cv::Mat(4, 6, CV_8UC3, cv::Scalar(7, 0, 0)));
  FileCaptureBackend backend(dir.path(), 1000, /*repeat=*/true);
  ASSERT_TRUE(backend.open(*backend.defaultDevice()));
  EXPECT_FALSE(backend.read().empty());
  EXPECT_FALSE(backend.read().empty());
}

// Pictures carry the recording's time, one frame time apart, however late they are read and at
// whatever speed the recording plays; the wall clock paces the reads by the speed.
TEST(FileCaptureBackend, PicturesCarryTheRecordingsTimeAtAnySpeed) {
  test::TempDir dir;
  for (int i = 0; i < 4; ++i)
    cv::imwrite((dir / ("frame-" + std::to_string(i) + ".png")).string(), cv::Mat(4, 6, CV_8UC3, cv::Scalar(i)));
  for (const double speed : {1.0, 0.5}) {
    FileCaptureBackend backend(dir.path(), 20, /*repeat=*/true, speed);
    EXPECT_FALSE(backend.lastPictureTime());
    const TimePoint before = systemNow();
    ASSERT_TRUE(backend.open(*backend.defaultDevice()));
    const auto started = std::chrono::steady_clock::now();
    std::vector<TimePoint> stamps;
    for (int i = 0; i < 4; ++i) {
      ASSERT_FALSE(backend.read().empty());
      ASSERT_TRUE(backend.lastPictureTime());
      stamps.push_back(*backend.lastPictureTime());
      if (i == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a reader that fell behind
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(stamps[0], before);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(stamps[i] - stamps[i - 1], 0.05, 1e-6) << "speed " << speed;
    // Three frame times of 50 ms, stretched by the speed, pass before the last read returns.
    EXPECT_GE(wall, 3 * 0.05 / speed - 0.005) << "speed " << speed;
    backend.close();
    EXPECT_FALSE(backend.lastPictureTime());
  }
  // With no frame rate the pictures come as fast as they are read, and carry no recording time.
  FileCaptureBackend unpaced(dir.path(), 0);
  ASSERT_TRUE(unpaced.open(*unpaced.defaultDevice()));
  ASSERT_FALSE(unpaced.read().empty());
  EXPECT_FALSE(unpaced.lastPictureTime());
}

TEST(FileCaptureBackend, MissingOrEmptySourcesFailToOpen) {
  test::TempDir dir;
  FileCaptureBackend empty(dir.path(), 30);
  EXPECT_FALSE(empty.open(*empty.defaultDevice()));
  FileCaptureBackend missing(dir / "nothing-here", 30);
  auto result = missing.open(*missing.defaultDevice());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("nothing-here"), std::string::npos);
}

// A PNG header announcing the size, with no picture data behind it.
std::vector<std::uint8_t> encoded(const std::string& extension, int width, int height) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(extension, cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)), bytes);
  return bytes;
}

TEST(PictureDecoding, SizesComeFromTheHeaderAndHugePicturesAreNeverDecoded) {
  EXPECT_EQ(encodedPictureSize(encoded(".png", 33, 17)), (PictureSize{33, 17}));
  EXPECT_EQ(encodedPictureSize(encoded(".jpg", 33, 17)), (PictureSize{33, 17}));
  EXPECT_EQ(encodedPictureSize(encoded(".bmp", 33, 17)), (PictureSize{33, 17}));
  EXPECT_EQ(encodedPictureSize(test::pngHeader(20000, 20000)), (PictureSize{20000, 20000}));
  const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  EXPECT_EQ(encodedPictureSize(text), std::nullopt);

  const auto fine = decodePicture(encoded(".jpg", 40, 30));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), cv::Size(40, 30));
  EXPECT_EQ(decodePicture(test::pngHeader(20000, 20000)).error(), PictureProblem::tooLarge);
  EXPECT_EQ(decodePicture(test::pngHeader(7680, 4321)).error(), PictureProblem::tooLarge);
  EXPECT_EQ(decodePicture(text).error(), PictureProblem::unreadable);
  auto truncated = encoded(".png", 40, 30);
  truncated.resize(40);
  EXPECT_EQ(decodePicture(truncated).error(), PictureProblem::unreadable);
}

TEST(FileCaptureBackend, UnreadableAndHugePicturesAreToldApartFromNoPicture) {
  test::TempDir dir;
  cv::imwrite((dir / "1-good.png").string(), cv::Mat(4, 6, CV_8UC3, cv::Scalar(7, 0, 0)));
  std::ofstream(dir / "2-broken.jpg") << "\xFF\xD8 not really a picture";
  const auto huge = test::pngHeader(20000, 20000);
  std::ofstream(dir / "3-huge.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(huge.data()), static_cast<std::streamsize>(huge.size()));
  FileCaptureBackend backend(dir.path(), 1000, /*repeat=*/false);
  ASSERT_TRUE(backend.open(*backend.defaultDevice()));
  const std::vector<bool> expectUnreadable{false, true, true};
  for (std::size_t i = 0; i < expectUnreadable.size(); ++i) {
    SCOPED_TRACE(i);
    const cv::Mat picture = backend.read();
    EXPECT_EQ(picture.empty(), expectUnreadable[i]);
    EXPECT_EQ(backend.lastReadWasUnreadable(), expectUnreadable[i]);
  }
  // Run dry: no picture, but nothing unreadable either.
  EXPECT_TRUE(backend.read().empty());
  EXPECT_FALSE(backend.lastReadWasUnreadable());
}

}  // namespace
}  // namespace quorvale
