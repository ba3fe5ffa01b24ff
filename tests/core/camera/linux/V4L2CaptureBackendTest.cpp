#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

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

// The camera's access as folders of sysfs and /dev describe it: no camera is its own answer, never
// an allowed one, and a node the account may not open is refused. Root opens every node, so as root
// the account asked for is nobody's, in a child, and the node is nobody's too.
TEST(V4L2CaptureBackend, PermissionTellsNoCameraFromAllowedAndRefused) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool camera;
    mode_t mode;
    CameraPermission expected;
  };
  const Case cases[] = {
      {"no camera at all", false, 0600, CameraPermission::noCamera},
      {"a camera the account opens", true, 0600, CameraPermission::granted},
      {"a camera the account may not open", true, 0000, CameraPermission::denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    ::chmod(root.path().c_str(), 0755);
    const fs::path sysfs = root / "class", byId = root / "by-id", dev = root / "dev";
    fs::create_directories(sysfs);
    fs::create_directories(byId);
    fs::create_directories(dev);
    if (c.camera) {
      fs::create_directories(sysfs / "video0");
      std::ofstream(sysfs / "video0" / "index") << "0\n";
      std::ofstream(sysfs / "video0" / "name") << "Pretend Camera\n";
      std::ofstream(dev / "video0") << "";
      ::chmod((dev / "video0").c_str(), c.mode);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dev / "video0").c_str(), test::kNobody, test::kNobody), 0);
      }
    }
    const V4L2CaptureBackend backend(sysfs, byId, dev);
    EXPECT_EQ(test::exitStatusAsOutsider([&] { return static_cast<int>(backend.permission()); }),
              static_cast<int>(c.expected));
  }
}

// A pretend sysfs may hold anything where the camera's files should be: its name and index are
// never waited on, and a file larger than the kernel writes is not read.
TEST(V4L2CaptureBackend, CameraFilesAreNeverWaitedOnNorReadBeyondTheirCap) {
  namespace fs = std::filesystem;
  test::TempDir root;
  const fs::path sysfs = root / "class", byId = root / "by-id", dev = root / "dev";
  fs::create_directories(byId);
  fs::create_directories(dev);
  fs::create_directories(sysfs / "video0");
  fs::create_directories(sysfs / "video1");
  std::ofstream(sysfs / "video0" / "index") << "0\n";
  std::ofstream(sysfs / "video1" / "index") << "1\n";
  const V4L2CaptureBackend backend(sysfs, byId, dev);
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& device : backend.devices()) out.push_back(device.name);
    return out;
  };
  test::expectOutsideFilesRefused({
      {"a camera's name", sysfs / "video0" / "name",
       [&] { return names() == std::vector<std::string>{"Pretend Camera"}; }, "Pretend Camera\n",
       V4L2CaptureBackend::kLargestSysfsFile},
      // The metadata node's index is what keeps it out of the list.
      {"a node's index", sysfs / "video1" / "index", [&] { return names().size() == 1; }, "1\n",
       V4L2CaptureBackend::kLargestSysfsFile},
  });
}

}  // namespace
}  // namespace quorvale
