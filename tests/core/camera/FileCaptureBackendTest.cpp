#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "tests/support/TestSupport.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>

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

TEST(FileCaptureBackend, MissingOrEmptySourcesFailToOpen) {
  test::TempDir dir;
  FileCaptureBackend empty(dir.path(), 30);
  EXPECT_FALSE(empty.open(*empty.defaultDevice()));
  FileCaptureBackend missing(dir / "nothing-here", 30);
  auto result = missing.open(*missing.defaultDevice());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("nothing-here"), std::string::npos);
}

}  // namespace
}  // namespace quorvale
