// The point tracker on a print moved in front of the camera: followed points land where the print's
// own homography puts them, points that leave the face box are dropped, and ids stay with their points.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/scan/FacePointTracker.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/TestSupport.h"
#include "tools/attack/AttackSequence.h"

namespace quorvale {
namespace {

// The face box of the print in the frame: the photo's box through the print's mapping.
Rect boxInFrame(const cv::Mat& toFrame, const Rect& face) {
  std::vector<cv::Point2f> corners{{float(face.x), float(face.y)},
                                   {float(face.x + face.width), float(face.y)},
                                   {float(face.x + face.width), float(face.y + face.height)},
                                   {float(face.x), float(face.y + face.height)}},
      mapped;
  cv::perspectiveTransform(corners, mapped, toFrame);
  const cv::Rect2f r = cv::boundingRect(mapped);
  return {r.x, r.y, r.width, r.height};
}

// How far each point followed from `before` to `after` landed from where `truth` carries it.
std::vector<double> missesAlong(const cv::Mat& truth, const std::vector<TrackedPoint>& before,
                                const std::vector<TrackedPoint>& after) {
  std::map<std::int64_t, Point> start;
  for (const auto& p : before) start[p.id] = p.point;
  std::vector<double> misses;
  for (const auto& p : after) {
    const auto it = start.find(p.id);
    if (it == start.end()) continue;
    std::vector<cv::Point2f> src{{float(it->second.x), float(it->second.y)}}, dst;
    cv::perspectiveTransform(src, dst, truth);
    misses.push_back(std::hypot(dst[0].x - p.point.x, dst[0].y - p.point.y));
  }
  std::sort(misses.begin(), misses.end());
  return misses;
}

class FacePointTrackerOnAPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "the face photographs");
    image = cv::imread((*test::faceFixturesDir() / photo.name).string());
    ASSERT_FALSE(image.empty());
  }
  cv::Mat frameAt(const attack::Pose& pose) const { return attack::renderFrame(image, face, pose, settings); }
  cv::Mat toFrame(const attack::Pose& pose) const { return attack::photoToFrame(image, face, pose, settings); }
  Rect boxAt(const attack::Pose& pose) const { return boxInFrame(toFrame(pose), photo.face); }

  const test::FacePhoto& photo = test::facePhotos().front();
  cv::Mat image;
  const attack::FaceBox face{photo.face.x, photo.face.y, photo.face.width, photo.face.height};
  const attack::Settings settings;
};

TEST_F(FacePointTrackerOnAPrint, FollowsAPrintAlongItsHomography) {
  struct Case {
    const char* what;
    attack::Pose from, to;
  };
  const Case cases[] = {
      {"shifted", {}, {.shiftX = 24, .shiftY = -10}},
      {"rolled", {}, {.roll = 6}},
      {"turned", {}, {.yaw = 12}},
      {"closer", {}, {.distance = 0.9}},
      {"shaken", {.roll = -3, .shiftX = -15}, {.roll = 4, .shiftX = 30, .shiftY = 12}},
      // Motions that bend no window: the first tracking pass stands alone.
      {"still", {}, {}},
      {"nudged", {}, {.roll = 0.05, .shiftX = 3, .shiftY = 1}},
  };
  for (const auto& c : cases) {
    FacePointTracker tracker;
    const auto first = tracker.track(frameAt(c.from), boxAt(c.from));
    ASSERT_GE(first.size(), 40u) << c.what;
    const auto second = tracker.track(frameAt(c.to), boxAt(c.to));
    const auto misses = missesAlong(toFrame(c.to) * toFrame(c.from).inv(), first, second);
    ASSERT_GE(misses.size(), 30u) << c.what;
    std::printf("%s: median %.3f px, 90th %.3f px\n", c.what, misses[misses.size() / 2],
                misses[misses.size() * 9 / 10]);
    EXPECT_LT(misses[misses.size() / 2], 0.15) << c.what;
    EXPECT_LT(misses[misses.size() * 9 / 10], 0.4) << c.what;
  }
}

// The room's light or the camera's exposure changing breaks the assumption that a point keeps its
// brightness: each point would drift by its own pattern's bias, and a picture nothing moves would seem
// to stir. Brightness per frame, the print's pose fixed unless the case moves it.
TEST_F(FacePointTrackerOnAPrint, ChangingLightMovesNoPoint) {
  struct Case {
    const char* what;
    std::vector<double> light;
    attack::Pose last;
    double grain = 0;  // grey levels, new in every frame
  };
  const Case cases[] = {
      {"dimming by a quarter, five frames a second", {1, 0.97, 0.93, 0.89, 0.85, 0.81, 0.78, 0.76, 0.75}, {}},
      {"brightening", {0.75, 0.78, 0.82, 0.86, 0.9, 0.94, 0.97, 1}, {}},
      {"exposure stepping", {1, 0.9, 0.9, 1.1, 1.1, 1}, {}},
      {"dimming while shifted", {1, 0.95, 0.9, 0.85, 0.8}, {.shiftX = 12, .shiftY = -4}},
      {"dimming in a camera's grain", {1, 0.97, 0.93, 0.89, 0.85, 0.81, 0.78}, {}, 3},
  };
  for (const auto& c : cases) {
    FacePointTracker tracker;
    std::vector<TrackedPoint> first, last;
    for (std::size_t k = 0; k < c.light.size(); ++k) {
      const double t = double(k) / double(c.light.size() - 1);
      attack::Pose pose{.shiftX = t * c.last.shiftX, .shiftY = t * c.last.shiftY};
      pose.brightness = c.light[k];
      cv::Mat frame = frameAt(pose);
      if (c.grain > 0) {
        cv::Mat noise(frame.size(), CV_16SC3);
        cv::RNG rng(int(k) + 1);
        rng.fill(noise, cv::RNG::NORMAL, 0, c.grain);
        cv::Mat wide;
        frame.convertTo(wide, CV_16SC3);
        cv::add(wide, noise, wide);
        wide.convertTo(frame, CV_8UC3);
      }
      last = tracker.track(frame, boxAt(pose));
      if (k == 0) first = last;
    }
    ASSERT_GE(first.size(), 40u) << c.what;
    const auto misses = missesAlong(toFrame(c.last) * toFrame({}).inv(), first, last);
    ASSERT_GE(10 * misses.size(), 8 * first.size()) << c.what;
    std::printf("%s: median %.3f px, 90th %.3f px\n", c.what, misses[misses.size() / 2],
                misses[misses.size() * 9 / 10]);
    EXPECT_LT(misses[misses.size() / 2], 0.1) << c.what;
    EXPECT_LT(misses[misses.size() * 9 / 10], 0.25) << c.what;
  }
}

// The same on the attack generator's own prints and laptops on a stand that trembles, in a room whose
// light falls by a quarter and rises again, with a camera's grain. At ten analysed frames a second the
// light changes by about a per cent a frame, at thirty by a few tenths of a grey level, which frames
// brought to each other lose in the rounding to whole grey levels: the points drifted 0.3 and 0.5 px in
// three seconds before, where steady light leaves them within 0.07 px.
TEST_F(FacePointTrackerOnAPrint, FollowsATremblingPrintInDimmingLightAsInSteadyLight) {
  struct Case {
    double framesPerSecond;
    attack::Medium medium;
    double faceWidth;
  };
  for (const Case c : {Case{10, attack::Medium::paper, 170}, Case{30, attack::Medium::laptop, 230}}) {
    for (const auto motion : {attack::Motion::trembling, attack::Motion::dimming}) {
      attack::Settings s = settings;
      s.noise = 3;
      s.framesPerSecond = c.framesPerSecond;
      s.medium = c.medium;
      s.faceWidth = c.faceWidth;
      s.duration = 3;  // the light falls by a fifth in it
      const attack::Sequence sequence(image, face, motion, s);
      FacePointTracker tracker;
      const auto poseAt = [&](int i) { return attack::poseAt(motion, sequence.time(i), s.seed); };
      const auto mappingAt = [&](int i) { return attack::photoToFrame(image, face, poseAt(i), s); };
      const auto what =
          fmt::format("{} on {} at {:g} fps", attack::name(motion), attack::name(c.medium), c.framesPerSecond);
      std::vector<TrackedPoint> first;
      double worst = 0;
      for (int i = 0; i < sequence.frameCount(); ++i) {
        const auto points = tracker.track(sequence.frame(i), boxInFrame(mappingAt(i), photo.face));
        if (i == 0) first = points;
        if (i % 5 != 0 || i == 0) continue;
        const auto misses = missesAlong(mappingAt(i) * mappingAt(0).inv(), first, points);
        ASSERT_GE(10 * misses.size(), 8 * first.size()) << what << " at " << sequence.time(i);
        worst = std::max(worst, misses[misses.size() / 2]);
      }
      std::printf("%s: worst median miss %.3f px\n", what.c_str(), worst);
      EXPECT_LT(worst, 0.15) << what;
    }
  }
}

// A face in a dim room through a cheap camera: low contrast, drawn small and enlarged, soft, grainy.
cv::Mat inSoftLight(const cv::Mat& frame, int seed) {
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(grey, CV_32F);
  const double mean = cv::mean(grey)[0];
  grey = (grey - mean) * 0.4 + mean * 0.55;
  cv::Mat small, out;
  cv::resize(grey, small, cv::Size(), 0.3, 0.3, cv::INTER_AREA);
  cv::resize(small, out, grey.size(), 0, 0, cv::INTER_LINEAR);
  cv::GaussianBlur(out, out, cv::Size(0, 0), 1.5);
  cv::Mat noise(out.size(), CV_32F);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, 6);
  out += noise;
  out.convertTo(out, CV_8U);
  return out;
}

// In soft light the tracked windows are smooth and grainy, and tracking back misses by more than on a
// sharp face; a point that comes back within a pixel is still followed.
TEST_F(FacePointTrackerOnAPrint, KeepsMostPointsOfAFaceTurningInSoftLight) {
  const attack::Pose poses[] = {{}, {.yaw = 3, .shiftX = 6}, {.yaw = 6, .shiftX = 12, .shiftY = 2}};
  FacePointTracker tracker;
  std::vector<TrackedPoint> first, last;
  for (int k = 0; k < 3; ++k) {
    last = tracker.track(inSoftLight(frameAt(poses[k]), k + 1), boxAt(poses[k]));
    if (k == 0) first = last;
  }
  ASSERT_GE(first.size(), 40u);
  const auto misses = missesAlong(toFrame(poses[2]) * toFrame(poses[0]).inv(), first, last);
  ASSERT_FALSE(misses.empty());
  std::printf("kept %zu of %zu over two frames, median miss %.3f px\n", misses.size(), first.size(),
              misses[misses.size() / 2]);
  EXPECT_GE(10 * misses.size(), 7 * first.size());
  EXPECT_LT(misses[misses.size() / 2], 0.8);
}

// A face with few corners (a smooth, dim or blurred face) is followed with all of them in one pass.
TEST(FacePointTracker, FollowsAFaceWithFewCorners) {
  const auto dots = [](cv::Point2f shift) {
    cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(40));
    for (int k = 0; k < 10; ++k)
      cv::circle(frame, cv::Point2f(110.0F + 11.0F * float(k), 80.0F + 9.0F * float(k % 4)) + shift, 3,
                 cv::Scalar::all(220), -1, cv::LINE_AA);
    cv::GaussianBlur(frame, frame, cv::Size(7, 7), 1.5);
    return frame;
  };
  FacePointTracker tracker;
  const Rect box{90, 50, 150, 120};
  const auto first = tracker.track(dots({0, 0}), box);
  ASSERT_GE(first.size(), 8u);
  ASSERT_LT(first.size(), 40u);
  const auto second = tracker.track(dots({3, 1}), box);
  std::map<std::int64_t, Point> before;
  for (const auto& p : first) before[p.id] = p.point;
  std::size_t kept = 0;
  for (const auto& p : second) {
    const auto it = before.find(p.id);
    if (it == before.end()) continue;
    ++kept;
    EXPECT_NEAR(p.point.x - it->second.x, 3, 0.2);
    EXPECT_NEAR(p.point.y - it->second.y, 1, 0.2);
  }
  EXPECT_EQ(kept, first.size());
}

TEST(FacePointTracker, KeepsPointsInsideTheBoxAndTopsThemUp) {
  cv::Mat frame(240, 320, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(frame, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.2);
  FacePointTracker tracker;
  const Rect box{100, 60, 120, 120};
  const auto first = tracker.track(frame, box);
  ASSERT_EQ(first.size(), std::size_t(FacePointTrackerTuning::standard().maximumPoints));
  for (const auto& p : first) {
    EXPECT_GE(p.point.x, box.x);
    EXPECT_LT(p.point.x, box.x + box.width);
    EXPECT_GE(p.point.y, box.y);
    EXPECT_LT(p.point.y, box.y + box.height);
  }
  // The same picture with a box half as wide: the points outside it go, fresh ones come in.
  const Rect left{100, 60, 60, 120};
  const auto second = tracker.track(frame, left);
  std::set<std::int64_t> firstIds;
  for (const auto& p : first) firstIds.insert(p.id);
  int kept = 0, fresh = 0;
  for (const auto& p : second) {
    EXPECT_LT(p.point.x, left.x + left.width);
    if (firstIds.contains(p.id)) {
      ++kept;
    } else {
      ++fresh;
    }
  }
  EXPECT_GT(kept, 20);
  EXPECT_GT(fresh, 0);
  // After a reset nothing is carried over.
  tracker.reset();
  for (const auto& p : tracker.track(frame, box)) EXPECT_FALSE(firstIds.contains(p.id));
  // A picture of another size starts afresh instead of tracking across sizes.
  cv::Mat small;
  cv::resize(frame, small, cv::Size(160, 120));
  EXPECT_FALSE(tracker.track(small, Rect{20, 20, 60, 60}).empty());
  EXPECT_TRUE(tracker.track(small, Rect{20, 20, 0, 60}).empty());
}

}  // namespace
}  // namespace quorvale
