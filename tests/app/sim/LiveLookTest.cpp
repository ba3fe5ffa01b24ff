// The simulation's look through the real pipeline shows both liveness outcomes (a live person filmed is
// let in, a photo of the enrolled person moved in a hand is turned away), how close a stranger came, and
// that the two men of the live clips are told apart while each is still known from a later part of his own.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "QuorvaleUnlock/sim/LiveLook.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"
#include "tools/attack/AttackSequence.h"

namespace quorvale {
namespace {

bool says(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// Slow motion: a busy machine or a sanitizer build still analyses frames as close together in the
// recording as a camera-speed run, and the look's deadline stretches with it. The thread sanitizer
// slows the frame's work most: at a quarter speed it analysed four frames of the recording's second,
// where a moving face's points are lost between frames and its look waits for their motion's reading.
#ifdef __SANITIZE_THREAD__
constexpr double kSlowMotion = 0.1;
#else
constexpr double kSlowMotion = 0.25;
#endif

// Every look here runs the real models from the build tree, in a Qt application.
class LiveLook : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
    test::qtApplication();
    ::unsetenv("QUORVALE_MODELS_DIR");  // the build tree's models
  }
};

TEST_F(LiveLook, ALivePersonIsLetInAndAMovedPhotoTurnedAway) {
  const auto clips = test::livenessFixturesDir();
  const auto faces = test::faceFixturesDir();
  QUORVALE_REQUIRE(clips && faces, "the shared fixtures");

  std::ostringstream live;
  LiveLookOptions options;
  options.timeScale = kSlowMotion;
  options.enrolFolder = *clips / "live-d12.mp4";
  options.camera = *clips / "live-d12.mp4";
  ASSERT_EQ(runLiveLook(live, options), 0) << live.str();
  EXPECT_TRUE(says(live.str(), "log: Recognised live-d12")) << live.str();
  EXPECT_TRUE(says(live.str(), "pretend typist: nothing typed")) << live.str();

  // person-a's photo as a print held in a hand, played as a 15-frame-a-second camera.
  test::TempDir folder;
  const auto& photo = test::facePhotos().front();
  ASSERT_EQ(photo.name, "person-a/1.jpg");
  const cv::Mat image = cv::imread((*faces / photo.name).string());
  ASSERT_FALSE(image.empty());
  const auto frames =
      attack::render(image, attack::FaceBox{photo.face.x, photo.face.y, photo.face.width, photo.face.height},
                     attack::Motion::hand, attack::Settings{});
  for (std::size_t k = 0; k < frames.size(); ++k)
    ASSERT_TRUE(cv::imwrite((folder / fmt::format("frame-{:04}.png", k)).string(), frames[k]));
  std::ostringstream print;
  options.enrolFolder = *faces / "person-a";
  options.camera = folder.path();
  options.framesPerSecond = 15;
  ASSERT_EQ(runLiveLook(print, options), 0) << print.str();
  EXPECT_TRUE(says(print.str(), "log: Turned away: Flat motion")) << print.str();
  EXPECT_TRUE(says(print.str(), "log: Not recognised")) << print.str();
  EXPECT_FALSE(says(print.str(), "pretend typist")) << print.str();
}

// A picture whose header announces far more than any camera takes is said so and never decoded, beside
// the photos that enrol.
TEST_F(LiveLook, APictureLargerThanAnyCamerasIsNotDecodedForEnrolment) {
  const auto faces = test::faceFixturesDir();
  QUORVALE_REQUIRE(faces.has_value(), "the face photographs");
  test::TempDir folder;
  const auto huge = test::pngHeader(20000, 20000);
  std::ofstream(folder / "huge.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(huge.data()), std::streamsize(huge.size()));
  std::ostringstream out;
  LiveLookOptions options;
  options.enrolFolder = folder.path();
  options.camera = *faces / "person-b";
  EXPECT_EQ(runLiveLook(out, options), 1) << out.str();
  EXPECT_TRUE(says(out.str(), "huge.png: larger than any camera\u2019s pictures\n")) << out.str();
  EXPECT_TRUE(says(out.str(), "No face could be enrolled")) << out.str();
}

TEST_F(LiveLook, StrangerFramesShowTheNearestSavedFace) {
  const auto faces = test::faceFixturesDir();
  QUORVALE_REQUIRE(faces.has_value(), "the face photographs");
  std::ostringstream out;
  LiveLookOptions options;
  options.enrolFolder = *faces / "person-a";
  options.camera = *faces / "person-b";
  ASSERT_EQ(runLiveLook(out, options), 0) << out.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("(nearest: person-a at similarity "), std::string::npos) << text;
  EXPECT_EQ(text.find("Recognised person-a"), std::string::npos) << text;
  EXPECT_EQ(text.find("Typed the password and Return\n"), std::string::npos) << "only ever pretended";
}

// The clip from `start` seconds on, as pictures in a folder: a camera that never saw the enrolled frames.
double writeClipFrom(const std::filesystem::path& clip, double start, const std::filesystem::path& folder) {
  cv::VideoCapture video(clip.string());
  const double fps = video.get(cv::CAP_PROP_FPS) > 0 ? video.get(cv::CAP_PROP_FPS) : 25;
  cv::Mat frame;
  for (int index = 0; video.read(frame); ++index)
    if (index >= int(start * fps)) cv::imwrite((folder / fmt::format("frame-{:04}.jpg", index)).string(), frame);
  return fps;
}

TEST_F(LiveLook, TheTwoLiveMenAreToldApartAndEachIsStillKnown) {
  const auto clips = test::livenessFixturesDir();
  QUORVALE_REQUIRE(clips.has_value(), "the shared fixtures");
  struct Case {
    const char* enrol;
    const char* camera;
    std::optional<double> from;  // the camera plays the clip from here, after the enrolled seconds
    bool known;
  };
  const Case cases[] = {
      {"live-d12.mp4", "live-d13.mp4", std::nullopt, false},
      {"live-d13.mp4", "live-d12.mp4", std::nullopt, false},
      {"live-d12.mp4", "live-d12.mp4", 3.0, true},
      {"live-d13.mp4", "live-d13.mp4", 4.0, true},
  };
  for (const auto& c : cases) {
    const std::string name = std::filesystem::path(c.enrol).stem().string();
    SCOPED_TRACE(fmt::format("{} enrolled, {} as the camera", c.enrol, c.camera));
    test::TempDir later;
    LiveLookOptions options;
    options.timeScale = 0.25;  // as above: a slow machine still sees the motion as filmed
    options.enrolFolder = *clips / c.enrol;
    options.camera = *clips / c.camera;
    if (c.from) {
      options.framesPerSecond = writeClipFrom(*clips / c.camera, *c.from, later.path());
      options.camera = later.path();
    }
    std::ostringstream out;
    ASSERT_EQ(runLiveLook(out, options), 0) << out.str();
    const std::string text = out.str();
    // How close the faces came: the highest similarity any frame showed.
    double highest = -1;
    for (std::size_t at = text.find("similarity "); at != std::string::npos; at = text.find("similarity ", at + 1))
      highest = std::max(highest, std::atof(text.c_str() + at + 11));
    std::printf("%s enrolled, %s%s as the camera: highest similarity %.2f\n", c.enrol, c.camera,
                c.from ? fmt::format(" from {} s", *c.from).c_str() : "", highest);
    if (c.known) {
      EXPECT_TRUE(says(text, "log: Recognised " + name)) << text;
    } else {
      EXPECT_FALSE(says(text, "log: Recognised")) << text;
      EXPECT_TRUE(says(text, "log: Not recognised")) << text;
      EXPECT_FALSE(says(text, "pretend typist")) << text;
    }
  }
}

}  // namespace
}  // namespace quorvale
