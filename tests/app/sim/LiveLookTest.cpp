// The simulation's look through the real pipeline shows both liveness outcomes (a live person filmed is
// let in, a photo of the enrolled person moved in a hand is turned away) and how close a stranger came.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "QuorvaleUnlock/sim/LiveLook.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"
#include "tools/attack/AttackSequence.h"

namespace quorvale {
namespace {

bool says(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST(LiveLook, ALivePersonIsLetInAndAMovedPhotoTurnedAway) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
  const auto clips = test::livenessFixturesDir();
  const auto faces = test::faceFixturesDir();
  QUORVALE_REQUIRE(clips && faces, "the shared fixtures");
  test::qtApplication();

  std::ostringstream live;
  LiveLookOptions options;
  // Slow motion: a busy machine or a sanitizer build still analyses frames as close together in the
  // recording as a camera-speed run, and the look's deadline stretches with it.
  options.timeScale = 0.25;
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

TEST(LiveLook, StrangerFramesShowTheNearestSavedFace) {
  const auto faces = test::faceFixturesDir();
  QUORVALE_REQUIRE(faces.has_value(), "the face photographs");
  QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
  test::qtApplication();
  ::unsetenv("QUORVALE_MODELS_DIR");  // the build tree's models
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

}  // namespace
}  // namespace quorvale
