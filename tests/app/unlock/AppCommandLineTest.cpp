// The application's command line: a recorded camera in place of the real ones, refused when it
// is not a plain file or a folder, and the desktop's own arguments left alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "QuorvaleUnlock/app/AppCommandLine.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

TEST(AppCommandLine, TakesARecordedCameraAndRefusesWhatCannotBeOne) {
  test::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  std::ofstream(clip) << "not really a video";
  const fs::path folder = dir / "pictures";
  fs::create_directories(folder);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::optional<fs::path> camera;
    bool error;
    std::optional<fs::path> refused = std::nullopt;
  };
  const Case cases[] = {
      {{"quorvale-unlock"}, std::nullopt, false},
      {{"quorvale-unlock", "--login-item"}, std::nullopt, false},
      {{"quorvale-unlock", "--camera", clip.string()}, clip, false},
      {{"quorvale-unlock", "--camera=" + folder.string()}, folder, false},
      // A login starts what the autostart entry says, which any program of the user can change: a
      // recording there would be looked at with nobody to see it.
      {{"quorvale-unlock", "--camera=" + folder.string(), "--login-item"}, std::nullopt, false, folder},
      {{"quorvale-unlock", "--login-item", "--camera", clip.string()}, std::nullopt, false, clip},
      {{"quorvale-unlock", "--camera"}, std::nullopt, true},
      {{"quorvale-unlock", "--camera", (dir / "missing.mp4").string()}, std::nullopt, true},
      // A FIFO or a device would hang the reader or feed it forever.
      {{"quorvale-unlock", "--camera", fifo.string()}, std::nullopt, true},
      {{"quorvale-unlock", "--camera", "/dev/null"}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto line = AppCommandLine::parse(c.arguments);
    EXPECT_EQ(line.camera, c.camera);
    EXPECT_EQ(line.error.has_value(), c.error) << line.error.value_or("");
    EXPECT_EQ(line.refusedCamera, c.refused);
  }
  EXPECT_TRUE(AppCommandLine::parse({"quorvale-unlock", "--help"}).help);
}

TEST(AppCommandLine, ARecordedCameraPlaysAtItsOwnRate) {
  test::TempDir dir;
  EXPECT_EQ(AppCommandLine::framesPerSecond(dir.path()), 10) << "a folder of pictures";
  const auto clip = test::livenessFixturesDir();
  if (clip && fs::exists(*clip / "live-d12.mp4")) {
    const double fps = AppCommandLine::framesPerSecond(*clip / "live-d12.mp4");
    EXPECT_GE(fps, 1);
    EXPECT_LE(fps, 120);
  }
  std::ofstream(dir / "broken.mp4") << "no video here";
  EXPECT_EQ(AppCommandLine::framesPerSecond(dir / "broken.mp4"), 25) << "a file that does not open as a video";
}

}  // namespace
}  // namespace quorvale
