#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace DBD = DeviceBezelDetector;

void expectRect(const Rect& actual, const Rect& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.width, expected.width, tolerance);
  EXPECT_NEAR(actual.height, expected.height, tolerance);
}

cv::Mat background() {
  cv::Mat image(480, 640, CV_8UC3);
  cv::randn(image, cv::Scalar(110, 115, 120), cv::Scalar(5, 5, 5));
  return image;
}

TEST(DeviceBezelDetector, NormalisedBoxBecomesTopLeftPixels) {
  const std::vector<Rect> boxes{{0.1, 0.2, 0.5, 0.6}};
  const auto observation = DBD::choose(boxes, 640, 480, Rect{100, 150, 50, 50});
  ASSERT_TRUE(observation.rectangle);
  expectRect(*observation.rectangle, Rect{64, 96, 320, 288}, 1e-9);
  EXPECT_DOUBLE_EQ(*observation.faceOverlapFraction, 1);
}

TEST(DeviceBezelDetector, ChooseTable) {
  struct Case {
    const char* name;
    std::vector<Rect> boxes;
    Rect face;
    std::optional<Rect> rectangle;
    std::optional<double> fraction;
  };
  const std::vector<Case> cases{
      {"nothing found", {}, {10, 10, 10, 10}, std::nullopt, std::nullopt},
      {"equal areas: the first wins",
       {{0, 0.5, 0.25, 0.5}, {0.5, 0.5, 0.25, 0.5}},
       {10, 10, 10, 10},
       Rect{0, 0, 100, 100},
       1.0},
      {"the larger wins", {{0, 0.5, 0.25, 0.5}, {0.5, 0, 0.5, 0.5}}, {10, 10, 10, 10}, Rect{200, 100, 200, 100}, 0.0},
      {"half the face inside", {{0, 0.5, 0.25, 0.5}}, {90, 10, 20, 10}, Rect{0, 0, 100, 100}, 0.5},
      {"face of zero width", {{0, 0.5, 0.25, 0.5}}, {10, 10, 0, 10}, Rect{0, 0, 100, 100}, std::nullopt},
      {"face only touching the edge", {{0, 0.5, 0.25, 0.5}}, {100, 10, 20, 10}, Rect{0, 0, 100, 100}, 0.0},
  };
  for (const auto& c : cases) {
    const auto o = DBD::choose(c.boxes, 400, 200, c.face);
    ASSERT_EQ(o.rectangle.has_value(), c.rectangle.has_value()) << c.name;
    if (o.rectangle) expectRect(*o.rectangle, *c.rectangle, 1e-9);
    ASSERT_EQ(o.faceOverlapFraction.has_value(), c.fraction.has_value()) << c.name;
    if (o.faceOverlapFraction) EXPECT_NEAR(*o.faceOverlapFraction, *c.fraction, 1e-12) << c.name;
  }
}

TEST(DeviceBezelDetector, ShapeFiltersTable) {
  struct Case {
    const char* name;
    std::vector<cv::Point> outline;
    bool found;
  };
  const auto rotated = [](cv::Point2f centre, cv::Size2f size, float degrees) {
    cv::Point2f corners[4];
    cv::RotatedRect(centre, size, degrees).points(corners);
    std::vector<cv::Point> points;
    for (const auto& c : corners) points.emplace_back(cvRound(c.x), cvRound(c.y));
    return points;
  };
  const std::vector<Case> cases{
      {"upright phone", rotated({320, 240}, {200, 360}, 0), true},
      {"landscape tablet", rotated({320, 240}, {420, 300}, 0), true},
      {"square", rotated({320, 240}, {250, 250}, 0), true},
      {"phone turned 20 degrees", rotated({320, 240}, {180, 320}, 20), true},
      {"too thin", rotated({320, 240}, {400, 100}, 0), false},
      {"too small", rotated({320, 240}, {50, 60}, 0), false},
      {"rhombus with 50 degree corners", {{320, 60}, {420, 240}, {320, 420}, {220, 240}}, false},
      {"triangle", {{320, 60}, {500, 400}, {140, 400}}, false},
  };
  for (const auto& c : cases) {
    cv::Mat image = background();
    cv::fillConvexPoly(image, c.outline, cv::Scalar(20, 20, 20), cv::LINE_AA);
    const auto found = DBD::detectRectangles(image);
    EXPECT_EQ(!found.empty(), c.found) << c.name;
    for (const auto& r : found) {
      EXPECT_GE(r.confidence, 0.6F);
      EXPECT_GE(r.boundingBox.x, 0);
      EXPECT_LE(r.boundingBox.maxX(), 1.0 + 1e-9);
    }
    if (c.found && !found.empty()) {
      // The normalised box has its origin at the bottom left.
      const cv::Rect b = cv::boundingRect(c.outline);
      expectRect(found.front().boundingBox,
                 Rect{b.x / 640.0, 1 - (b.y + b.height) / 480.0, b.width / 640.0, b.height / 480.0}, 0.02);
    }
  }
}

TEST(DeviceBezelDetector, EmptyOrTinyPicturesFindNothing) {
  EXPECT_EQ(DBD::detect(cv::Mat(), Rect{0, 0, 10, 10}), DBD::Observation::empty());
  EXPECT_EQ(DBD::detect(cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 0, 0)), Rect{0, 0, 2, 2}), DBD::Observation::empty());
  EXPECT_EQ(DBD::detect(background(), Rect{100, 100, 100, 100}), DBD::Observation::empty());
}

// A phone held up to the camera showing a face photograph: black bezel, the photo on its screen.
struct PhoneScene {
  cv::Mat frame;
  Rect face;
  Rect phone;
};

PhoneScene phoneShowing(const test::LoadedPhoto& photo) {
  PhoneScene scene;
  scene.frame = background();
  const cv::Rect phone(200, 24, 240, 432);
  cv::rectangle(scene.frame, phone, cv::Scalar(15, 15, 15), cv::FILLED, cv::LINE_AA);
  const cv::Rect screen(phone.x + 12, phone.y + 30, phone.width - 24, phone.height - 60);
  // The photo scaled to cover the screen around the face.
  const double s = std::max({screen.width / (2.0 * photo.face.width), screen.height / (3.0 * photo.face.height),
                             screen.width / static_cast<double>(photo.image.cols),
                             screen.height / static_cast<double>(photo.image.rows)});
  cv::Mat scaled;
  cv::resize(photo.image, scaled, {}, s, s, cv::INTER_AREA);
  const int left =
      std::clamp(static_cast<int>(photo.face.midX() * s) - screen.width / 2, 0, scaled.cols - screen.width);
  const int top =
      std::clamp(static_cast<int>(photo.face.midY() * s) - screen.height / 2, 0, scaled.rows - screen.height);
  scaled(cv::Rect(left, top, screen.width, screen.height)).copyTo(scene.frame(screen));
  scene.face = Rect{screen.x + photo.face.x * s - left, screen.y + photo.face.y * s - top, photo.face.width * s,
                    photo.face.height * s};
  scene.phone = Rect{static_cast<double>(phone.x), static_cast<double>(phone.y), static_cast<double>(phone.width),
                     static_cast<double>(phone.height)};
  return scene;
}

TEST(DeviceBezelDetector, PhoneAroundAFaceIsFound) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  for (const auto& name : {"person-a/1.jpg", "person-d/2.jpg", "person-b/2.jpg"}) {
    const auto it = std::find_if(test::facePhotos().begin(), test::facePhotos().end(),
                                 [&](const test::FacePhoto& p) { return p.name == name; });
    const auto photo = test::loadFacePhoto(*it);
    ASSERT_TRUE(photo) << name;
    const auto scene = phoneShowing(*photo);
    const auto observation = DBD::detect(scene.frame, scene.face);
    ASSERT_TRUE(observation.rectangle) << name;
    EXPECT_GE(*observation.faceOverlapFraction, 0.95) << name;
    expectRect(*observation.rectangle, scene.phone, 8);
  }
}

TEST(DeviceBezelDetector, RealPhotographsShowNoDeviceAroundTheFace) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  for (const auto& photo : test::facePhotos()) {
    const auto loaded = test::loadFacePhoto(photo);
    ASSERT_TRUE(loaded) << photo.name;
    const auto observation = DBD::detect(loaded->image, loaded->face);
    EXPECT_LT(observation.faceOverlapFraction.value_or(0), 0.15) << photo.name;
  }
}

}  // namespace
}  // namespace quorvale
