// The detector on real photographs: one face per portrait, every face in the group scenes, none on a
// blank picture; boxes around the landmarks, the person's left eye on the image's right, the yaw sign
// flipping with a mirrored picture, and region point counts that never change.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

class FaceMeshDetectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::modelFilesPresent()) return;
    auto d = FaceMeshDetector::load(test::buildModelFolder());
    if (d) detector = std::move(*d);
  }
  static void TearDownTestSuite() { detector.reset(); }
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
    QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "face photographs");
    ASSERT_NE(detector, nullptr);
  }
  std::vector<DetectedFace> detect(const cv::Mat& image) {
    auto faces = detector->detect(image);
    EXPECT_TRUE(faces.has_value());
    return faces ? *faces : std::vector<DetectedFace>{};
  }
  static cv::Mat photo(const std::string& relative) {
    return cv::imread((*test::faceFixturesDir() / relative).string());
  }
  static inline std::unique_ptr<FaceMeshDetector> detector;
};

double meanX(const std::vector<Point>& points) {
  double sum = 0;
  for (const auto& p : points) sum += p.x;
  return sum / double(points.size());
}

bool inside(const Rect& r, const Point& p, double slack) {
  return p.x >= r.minX() - slack && p.x <= r.maxX() + slack && p.y >= r.minY() - slack && p.y <= r.maxY() + slack;
}

class FaceMeshDetectorPupilsTest : public FaceMeshDetectorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FaceMeshDetectorPupilsTest, FindsOneFaceInEachPortraitWithItsLandmarks) {
  const bool pupils = GetParam();
  detector->findsPupils = pupils;
  struct Restore {
    ~Restore() { detector->findsPupils = false; }
  } restore;
  const auto photos = test::facePhotographs(false);
  ASSERT_GE(photos.size(), 10u);
  for (const auto& path : photos) {
    SCOPED_TRACE(path.string());
    const cv::Mat image = cv::imread(path.string());
    const auto faces = detect(image);
    ASSERT_EQ(faces.size(), 1u);
    const DetectedFace& f = faces[0];
    EXPECT_EQ(f.imageSize, (Size{double(image.cols), double(image.rows)}));
    EXPECT_FALSE(f.quality.has_value());
    ASSERT_TRUE(f.landmarks.has_value());
    ASSERT_TRUE(f.yaw && f.pitch && f.roll);
    // Every region, with its fixed number of points.
    for (LandmarkRegion region : LandmarkRegions::allCases)
      EXPECT_EQ(f.landmarks->pointsIn(region).size(), FaceMeshDetector::regionPoints(region).size())
          << rawValue(region);
    // The person's left eye is on the image's right; eyes above the nose, the nose above the lips.
    const auto& l = *f.landmarks;
    EXPECT_GT(meanX(l.pointsIn(LandmarkRegion::leftEye)), meanX(l.pointsIn(LandmarkRegion::rightEye)));
    EXPECT_LT(l.leftEyeCentre()->y, l.pointsIn(LandmarkRegion::nose)[0].y);
    EXPECT_LT(l.pointsIn(LandmarkRegion::nose)[2].y, l.pointsIn(LandmarkRegion::outerLips)[5].y);
    // The box: brow line to chin and across the outline, so the eyes, nose and mouth lie within it.
    const Rect& b = f.boundingBox;
    EXPECT_GT(b.width, 0.05 * image.cols);
    EXPECT_NEAR(b.height / b.width, 1.0, 0.25);
    for (LandmarkRegion region :
         {LandmarkRegion::leftEye, LandmarkRegion::rightEye, LandmarkRegion::nose, LandmarkRegion::outerLips})
      for (const auto& p : l.pointsIn(region)) EXPECT_TRUE(inside(b, p, 0.02 * b.width)) << rawValue(region);
    // Pupils, when asked for, inside their eye's outline, near its middle.
    for (const auto& [pupil, region] :
         {std::pair{l.leftPupil, LandmarkRegion::leftEye}, std::pair{l.rightPupil, LandmarkRegion::rightEye}}) {
      ASSERT_EQ(pupil.has_value(), pupils) << rawValue(region);
      if (!pupil) continue;
      const auto outline = l.pointsIn(region);
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      for (const auto& p : outline)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      EXPECT_TRUE(pupil->x > x0 && pupil->x < x1 && pupil->y > y0 - 0.1 * (x1 - x0) && pupil->y < y1)
          << rawValue(region);
      EXPECT_NEAR(pupil->x, meanX(outline), 0.25 * (x1 - x0)) << rawValue(region);
    }
    EXPECT_GT(*l.interocularDistance(), 0.3 * b.width);
    EXPECT_LT(*l.interocularDistance(), 0.6 * b.width);
    // The normalised box is the same rectangle with the origin at the bottom left.
    const Rect back = FaceDetector::pixelRect(f.normalizedBoundingBox, image.cols, image.rows);
    EXPECT_NEAR(back.x, b.x, 1e-6);
    EXPECT_NEAR(back.y, b.y, 1e-6);
    EXPECT_NEAR(back.width, b.width, 1e-6);
    EXPECT_NEAR(back.height, b.height, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutPupils, FaceMeshDetectorPupilsTest, ::testing::Bool());

TEST_F(FaceMeshDetectorTest, FindsEveryFaceInTheScenes) {
  const std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> scenes = {
      {"scenes/two-people.jpg", {2, 2}},
      {"scenes/person-a-and-b.jpg", {2, 3}},
      {"scenes/person-c-and-d.jpg", {2, 2}},
      {"scenes/person-a-partial.jpg", {1, 1}},
  };
  for (const auto& [name, range] : scenes) {
    SCOPED_TRACE(name);
    const auto faces = detect(photo(name));
    EXPECT_GE(faces.size(), range.first);
    EXPECT_LE(faces.size(), range.second);
    for (std::size_t i = 0; i < faces.size(); ++i)
      for (std::size_t j = i + 1; j < faces.size(); ++j)
        EXPECT_FALSE(faces[i].boundingBox.intersection(faces[j].boundingBox).has_value()) << "the same face twice";
  }
}

TEST_F(FaceMeshDetectorTest, FindsNothingInABlankPicture) {
  for (const auto& colour : {cv::Scalar(0, 0, 0), cv::Scalar(128, 128, 128), cv::Scalar(255, 255, 255)})
    EXPECT_TRUE(detect(cv::Mat(480, 640, CV_8UC3, colour)).empty());
}

TEST_F(FaceMeshDetectorTest, AMirroredPictureMirrorsTheBoxAndTurnsTheYaw) {
  // A portrait whose head is turned clearly, the nose toward larger x.
  const cv::Mat image = photo("person-c/3.jpg");
  cv::Mat mirrored;
  cv::flip(image, mirrored, 1);
  const auto faces = detect(image);
  const auto flipped = detect(mirrored);
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(flipped.size(), 1u);
  EXPECT_GT(*faces[0].yaw, 0.15f);
  EXPECT_LT(*flipped[0].yaw, -0.15f);
  EXPECT_NEAR(*flipped[0].yaw, -*faces[0].yaw, 0.1);
  EXPECT_NEAR(*flipped[0].roll, -*faces[0].roll, 0.05);
  const Rect& b = faces[0].boundingBox;
  const Rect& m = flipped[0].boundingBox;
  EXPECT_NEAR(m.x, image.cols - b.maxX(), 0.05 * b.width);
  EXPECT_NEAR(m.y, b.y, 0.05 * b.height);
  EXPECT_NEAR(m.width, b.width, 0.05 * b.width);
  // The eyes keep their image order: the mesh names eyes by where they are, as a person facing the camera.
  const auto& l = *flipped[0].landmarks;
  EXPECT_GT(meanX(l.pointsIn(LandmarkRegion::leftEye)), meanX(l.pointsIn(LandmarkRegion::rightEye)));
}

TEST_F(FaceMeshDetectorTest, RollFollowsThePictureTurnedInItsPlane) {
  const cv::Mat image = photo("person-d/2.jpg");
  const auto upright = detect(image);
  ASSERT_EQ(upright.size(), 1u);
  for (double degrees : {-25.0, 20.0}) {
    SCOPED_TRACE(degrees);
    // Turned about the face's centre; OpenCV's positive angle turns the picture anticlockwise, which in
    // pixel coordinates (y down) lowers the eye line's slope.
    const cv::Point2f centre(float(upright[0].boundingBox.midX()), float(upright[0].boundingBox.midY()));
    cv::Mat turned;
    cv::warpAffine(image, turned, cv::getRotationMatrix2D(centre, degrees, 1.0), image.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    const auto faces = detect(turned);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(*faces[0].roll - *upright[0].roll, -degrees * CV_PI / 180, 0.06);
    EXPECT_NEAR(faces[0].boundingBox.midX(), upright[0].boundingBox.midX(), 0.15 * upright[0].boundingBox.width);
    EXPECT_NEAR(faces[0].boundingBox.midY(), upright[0].boundingBox.midY(), 0.15 * upright[0].boundingBox.height);
  }
}

TEST_F(FaceMeshDetectorTest, AFaceWithoutLandmarksKeepsABoxOfTheSameProportions) {
  const cv::Mat image = photo("person-d/2.jpg");
  const auto withMesh = detect(image);
  detector->minimumMeshScore = 1.1f;  // no mesh is good enough
  const auto withoutMesh = detect(image);
  detector->minimumMeshScore = 0.5f;
  ASSERT_EQ(withMesh.size(), 1u);
  ASSERT_EQ(withoutMesh.size(), 1u);
  const DetectedFace& f = withoutMesh[0];
  EXPECT_FALSE(f.landmarks.has_value());
  EXPECT_FALSE(f.yaw.has_value());
  EXPECT_FALSE(f.pitch.has_value());
  EXPECT_FALSE(f.roll.has_value());
  const Rect& a = withMesh[0].boundingBox;
  const Rect& b = f.boundingBox;
  EXPECT_NEAR(b.midX(), a.midX(), 0.1 * a.width);
  EXPECT_NEAR(b.midY(), a.midY(), 0.1 * a.height);
  EXPECT_NEAR(b.width, a.width, 0.15 * a.width);
  EXPECT_NEAR(b.height, a.height, 0.15 * a.height);
}

TEST_F(FaceMeshDetectorTest, FindsAFaceInACameraSizedFrame) {
  // A camera frame (640 × 480, no tiling) with the face filling a fair part of it, as at the desk.
  const cv::Mat image = photo("person-b/2.jpg");
  cv::Mat frame;
  cv::resize(image(cv::Rect(150, 150, 1000, 750)), frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  const auto faces = detect(frame);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_GT(faces[0].normalizedBoundingBox.width, 0.18);
  cv::Mat rgba;
  cv::cvtColor(frame, rgba, cv::COLOR_BGR2BGRA);
  const auto again = detect(rgba);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0].boundingBox.x, faces[0].boundingBox.x, 1.0);
}

// A real person moving in front of a camera: followed from the last mesh, the face keeps the box and
// landmarks a full search finds, is never lost, and the finder runs again every `finderInterval` frames.
TEST_F(FaceMeshDetectorTest, FollowsAFaceThroughAClipAsASearchWouldFindIt) {
  const auto clip = test::faceFixturesDir()->parent_path() / "liveness" / "live-d12.mp4";
  cv::VideoCapture video(clip.string());
  QUORVALE_REQUIRE(video.isOpened(), "the live clip and a video decoder");
  auto loaded = FaceMeshDetector::load(test::buildModelFolder());
  ASSERT_TRUE(loaded.has_value());
  FaceMeshDetector& follower = **loaded;
  cv::Mat frame;
  ASSERT_TRUE(video.read(frame));
  auto first = follower.detect(frame);
  ASSERT_TRUE(first && first->size() == 1);
  Rect near = first->front().normalizedBoundingBox;
  int searches = 0, followed = 0;
  for (int i = 1; i < 90 && video.read(frame); ++i) {
    SCOPED_TRACE(i);
    auto refound = follower.refind(frame, near);
    ASSERT_TRUE(refound.has_value());
    if (!*refound) {
      ++searches;
      EXPECT_EQ(i % follower.finderInterval, 0) << "the face was lost";
      auto faces = follower.detect(frame);
      ASSERT_TRUE(faces && !faces->empty());
      near = faces->front().normalizedBoundingBox;
      continue;
    }
    ++followed;
    const DetectedFace& f = **refound;
    const auto truth = detect(frame);
    ASSERT_EQ(truth.size(), 1u);
    const Rect& a = truth[0].boundingBox;
    const Rect& b = f.boundingBox;
    // The mesh itself moves this much between two crops of one frame (measured on this clip: up to 6 %
    // of the face's width, 0.08 rad of yaw); a crop that drifted off the face would move it far more.
    EXPECT_NEAR(b.midX(), a.midX(), 0.08 * a.width);
    EXPECT_NEAR(b.midY(), a.midY(), 0.08 * a.height);
    EXPECT_NEAR(b.width, a.width, 0.1 * a.width);
    EXPECT_NEAR(*f.yaw, *truth[0].yaw, 0.12);
    EXPECT_NEAR(*f.roll, *truth[0].roll, 0.08);
    const auto& p = f.landmarks->pointsIn(LandmarkRegion::faceContour);
    const auto& q = truth[0].landmarks->pointsIn(LandmarkRegion::faceContour);
    double error = 0;
    for (std::size_t k = 0; k < p.size(); ++k) error += std::hypot(p[k].x - q[k].x, p[k].y - q[k].y);
    EXPECT_LT(error / double(p.size()), 0.08 * a.width);
    near = f.normalizedBoundingBox;
  }
  EXPECT_EQ(searches, 89 / follower.finderInterval);
  EXPECT_EQ(followed + searches, 89);
}

// The finder's frame reads a followed face as the frames around it do: its mesh is the one following
// would have given, so that a blink caught on that frame is read like any other. A crop that drifted off
// the face is set right by the finder's own.
TEST_F(FaceMeshDetectorTest, TheFindersFrameKeepsTheFollowedMeshUnlessTheCropDrifted) {
  const auto clip = test::faceFixturesDir()->parent_path() / "liveness" / "live-d12.mp4";
  cv::VideoCapture video(clip.string());
  QUORVALE_REQUIRE(video.isOpened(), "the live clip and a video decoder");
  auto a = FaceMeshDetector::load(test::buildModelFolder());
  auto b = FaceMeshDetector::load(test::buildModelFolder());
  ASSERT_TRUE(a && b);
  FaceMeshDetector& follower = **a;
  FaceMeshDetector& twin = **b;  // never searches while it follows
  twin.finderInterval = 1000;
  cv::Mat frame;
  ASSERT_TRUE(video.read(frame));
  const auto first = follower.detect(frame);
  ASSERT_TRUE(first && first->size() == 1);
  EXPECT_FALSE(first->front().meshContinued) << "nothing was followed before";
  ASSERT_TRUE(twin.detect(frame).has_value());
  Rect near = first->front().normalizedBoundingBox;
  int searches = 0;
  for (int i = 1; i < 46 && video.read(frame); ++i) {
    SCOPED_TRACE(i);
    const auto followed = twin.refind(frame, near);
    ASSERT_TRUE(followed && *followed);
    auto found = follower.refind(frame, near);
    ASSERT_TRUE(found.has_value());
    if (!*found) {
      ++searches;
      const auto faces = follower.detect(frame);
      ASSERT_TRUE(faces && faces->size() == 1);
      found = faces->front();
      EXPECT_TRUE((*found)->meshContinued);
    } else {
      EXPECT_FALSE((*found)->meshContinued);
    }
    EXPECT_EQ((*found)->landmarks, (*followed)->landmarks);
    EXPECT_EQ((*found)->boundingBox, (*followed)->boundingBox);
    near = (*found)->normalizedBoundingBox;
  }
  EXPECT_EQ(searches, 3);

  // The face moved by a third of its width since the crop was placed: the finder's crop it is.
  ASSERT_TRUE(video.read(frame));
  ASSERT_TRUE(follower.refind(frame, near).has_value());
  const double shift = 0.35 * first->front().boundingBox.width;
  cv::Mat moved;
  cv::warpAffine(frame, moved, cv::Matx23d(1, 0, shift, 0, 1, 0), frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const auto faces = follower.detect(moved);
  ASSERT_TRUE(faces && faces->size() == 1);
  EXPECT_FALSE(faces->front().meshContinued);
  EXPECT_EQ(faces->front().landmarks, detect(moved).front().landmarks) << "the finder's own crop, as a fresh search";
}

TEST_F(FaceMeshDetectorTest, FollowsOnlyTheFaceItGaveAndLosesItWhenItLeaves) {
  const cv::Mat image = photo("person-b/2.jpg");
  cv::Mat frame;
  cv::resize(image(cv::Rect(150, 150, 1000, 750)), frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  const auto faces = detect(frame);
  ASSERT_EQ(faces.size(), 1u);
  const Rect near = faces[0].normalizedBoundingBox;
  Rect elsewhere = near;
  elsewhere.x += 0.2;
  auto stranger = detector->refind(frame, elsewhere);
  ASSERT_TRUE(stranger.has_value());
  EXPECT_FALSE(*stranger) << "a box it never gave";
  auto again = detector->refind(frame, near);
  ASSERT_TRUE(again && *again);
  const cv::Mat empty(480, 640, CV_8UC3, cv::Scalar(120, 120, 120));
  auto gone = detector->refind(empty, (*again)->normalizedBoundingBox);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(*gone) << "nobody in the frame";
  auto afterwards = detector->refind(frame, (*again)->normalizedBoundingBox);
  ASSERT_TRUE(afterwards.has_value());
  EXPECT_FALSE(*afterwards) << "a lost face is forgotten";
}

// The mesh sees a face in good light exactly as it always did; only a flat face (soft light, a dim room)
// is exposed for it. Against a detector that never exposes: the same mesh in good light, another when the
// picture holds a seventh of its contrast.
TEST_F(FaceMeshDetectorTest, OnlyAFlatFaceIsExposedForTheMesh) {
  auto loaded = FaceMeshDetector::load(test::buildModelFolder());
  ASSERT_TRUE(loaded.has_value());
  FaceMeshDetector& never = **loaded;
  never.flatMeshCrop = 0;
  const auto photos = test::facePhotographs(false);
  ASSERT_GE(photos.size(), 10u);
  int flatDiffered = 0, flatRead = 0;
  for (const auto& path : photos) {
    SCOPED_TRACE(path.string());
    const cv::Mat image = cv::imread(path.string());
    const auto good = detect(image);
    const auto plainGood = never.detect(image);
    ASSERT_TRUE(plainGood && plainGood->size() == good.size());
    for (std::size_t k = 0; k < good.size(); ++k) {
      ASSERT_EQ(good[k].landmarks.has_value(), (*plainGood)[k].landmarks.has_value());
      if (good[k].landmarks) {
        EXPECT_EQ(good[k].landmarks->mesh, (*plainGood)[k].landmarks->mesh);
      }
    }
    cv::Mat flat;
    const cv::Scalar mean = cv::mean(image);
    image.convertTo(flat, CV_32F);
    flat = (flat - mean) * 0.15 + mean * 0.55;
    flat.convertTo(flat, CV_8U);
    const auto exposed = detect(flat);
    const auto plainFlat = never.detect(flat);
    ASSERT_TRUE(plainFlat.has_value());
    if (exposed.size() != 1 || plainFlat->size() != 1 || !exposed[0].landmarks || !(*plainFlat)[0].landmarks) continue;
    ++flatRead;
    if (exposed[0].landmarks->mesh != (*plainFlat)[0].landmarks->mesh) ++flatDiffered;
  }
  EXPECT_GE(flatRead, 8);
  EXPECT_EQ(flatDiffered, flatRead);
}

}  // namespace
}  // namespace quorvale
