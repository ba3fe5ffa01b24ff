#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"

namespace quorvale {
namespace {

using Range = V4L2FormatOption::RateRange;

TEST(V4L2CaptureSettings, TheChosenSizeKeepsItsOwnPixelFormatAndAsksThirtyOnlyWhenCovered) {
  struct Case {
    const char* name;
    std::vector<V4L2FormatOption> options;
    std::optional<V4L2CaptureSettings> expected;
  };
  const std::vector<Case> cases = {
      {"a webcam whose uncompressed 720p is slow: its compressed 720p at 30",
       {{V4L2_PIX_FMT_YUYV, 1280, 720, {{10, 10}, {5, 5}}},
        {V4L2_PIX_FMT_YUYV, 640, 480, {{30, 30}, {15, 15}}},
        {V4L2_PIX_FMT_MJPEG, 1280, 720, {{30, 30}, {15, 15}}}},
       V4L2CaptureSettings{V4L2_PIX_FMT_MJPEG, 1280, 720, 30.0}},
      {"uncompressed first when it is fast enough",
       {{V4L2_PIX_FMT_YUYV, 1280, 720, {{30, 30}}}, {V4L2_PIX_FMT_MJPEG, 1280, 720, {{30, 30}}}},
       V4L2CaptureSettings{V4L2_PIX_FMT_YUYV, 1280, 720, 30.0}},
      {"a continuous range that covers 30",
       {{V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 60}}}},
       V4L2CaptureSettings{V4L2_PIX_FMT_MJPEG, 1280, 720, 30.0}},
      {"only 60 and 15: fast, but no range holds 30, so the rate is left alone",
       {{V4L2_PIX_FMT_MJPEG, 1280, 720, {{60, 60}, {15, 15}}}},
       V4L2CaptureSettings{V4L2_PIX_FMT_MJPEG, 1280, 720, std::nullopt}},
      {"29.97 is not 30",
       {{V4L2_PIX_FMT_YUYV, 640, 480, {{29.97, 29.97}}}},
       V4L2CaptureSettings{V4L2_PIX_FMT_YUYV, 640, 480, std::nullopt}},
      {"nothing listed", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseCaptureSettings(c.options), c.expected);
  }
}

}  // namespace
}  // namespace quorvale
