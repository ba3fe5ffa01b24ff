// The simulation's live look prints how close a stranger came to the saved face.

#include <gtest/gtest.h>

#include <sstream>

#include "QuorvaleUnlock/sim/LiveLook.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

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
  options.timeScale = 10;
  ASSERT_EQ(runLiveLook(out, options), 0) << out.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("(nearest: person-a at similarity "), std::string::npos) << text;
  EXPECT_EQ(text.find("Recognised person-a"), std::string::npos) << text;
  EXPECT_EQ(text.find("Typed the password and Return\n"), std::string::npos) << "only ever pretended";
}

}  // namespace
}  // namespace quorvale
