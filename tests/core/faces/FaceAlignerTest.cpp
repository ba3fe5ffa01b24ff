#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr int kSide = 224;  // the embedder we ship takes 224 × 224

// Frame point = scale · R(angle) · q + offset, for q in picture coordinates.
struct Similarity {
  double scale, angle;
  Point offset;
  Point apply(Point q) const {
    const double c = std::cos(angle), s = std::sin(angle);
    return {scale * (c * q.x - s * q.y) + offset.x, scale * (s * q.x + c * q.y) + offset.y};
  }
  Point invert(Point p) const {
    const double c = std::cos(angle), s = std::sin(angle);
    const double x = (p.x - offset.x) / scale, y = (p.y - offset.y) / scale;
    return {c * x + s * y, -s * x + c * y};
  }
};

// A frame whose pixel (i, j) shows colour(q) at the picture point q under its centre, averaged
// over 2 × 2 sub-samples; drawn point by point so no warping code is shared with the aligner.
cv::Mat paintFrame(int width, int height, const Similarity& s, const std::function<cv::Vec3d(Point)>& colour) {
  cv::Mat frame(height, width, CV_8UC3);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      cv::Vec3d sum;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) sum += colour(s.invert({i + (sx + 0.5) / 2, j + (sy + 0.5) / 2}));
      sum /= 4.0;
      frame.at<cv::Vec3b>(j, i) = cv::Vec3b(cv::saturate_cast<uchar>(sum[0]), cv::saturate_cast<uchar>(sum[1]),
                                            cv::saturate_cast<uchar>(sum[2]));
    }
  }
  return frame;
}

// The same scene drawn straight into a picture of the given side.
cv::Mat paintPicture(int side, const std::function<cv::Vec3d(Point)>& colour) {
  return paintFrame(side, side, Similarity{1, 0, {0, 0}}, colour);
}

// A cartoon face laid out on the template of a picture of the given side.
std::function<cv::Vec3d(Point)> cartoonFace(int side) {
  const auto t = FaceAligner::templatePoints(side);
  const double k = side / 112.0;
  return [t, k](Point q) -> cv::Vec3d {
    const auto near = [&](Point c, double r) { return std::hypot(q.x - c.x, q.y - c.y) < r * k; };
    for (int e = 0; e < 2; ++e) {
      if (near(t[e], 4)) return {40, 30, 20};
      if (near(t[e], 8)) return {230, 230, 230};
    }
    if (near(t[2], 5)) return {60, 80, 200};
    const double my = (t[3].y + t[4].y) / 2;
    if (q.x > t[3].x && q.x < t[4].x && std::abs(q.y - my) < 3 * k) return {50, 40, 210};
    const double ex = (q.x - 56 * k) / (42 * k), ey = (q.y - 66 * k) / (56 * k);
    if (ex * ex + ey * ey < 1) return {120, 150, 190 + 40 * ex};
    return {90 + 60 * std::sin(q.x / (6 * k)), 110, 70 + 50 * std::cos(q.y / (9 * k))};
  };
}

FaceLandmarks landmarksAt(const std::array<Point, 5>& p, bool useRegions = true) {
  FaceLandmarks l;
  const auto ring = [](Point c, double r) {
    std::vector<Point> pts;
    for (int i = 0; i < 6; ++i)
      pts.push_back({c.x + r * std::cos(i * std::numbers::pi / 3), c.y + r * std::sin(i * std::numbers::pi / 3)});
    return pts;
  };
  if (useRegions) {
    l.regions[LandmarkRegion::leftEye] = ring(p[0], 3);
    l.regions[LandmarkRegion::rightEye] = ring(p[1], 3);
  } else {
    l.leftPupil = p[0];
    l.rightPupil = p[1];
  }
  l.regions[LandmarkRegion::nose] = ring(p[2], 2);
  // Corners first and last, with points along the line between them.
  std::vector<Point> lips{p[3]};
  for (double f : {0.25, 0.5, 0.75})
    lips.push_back({p[3].x + f * (p[4].x - p[3].x), p[3].y + f * (p[4].y - p[3].y) + 1});
  lips.push_back(p[4]);
  l.regions[LandmarkRegion::outerLips] = lips;
  return l;
}

DetectedFace faceWith(FaceLandmarks landmarks, const cv::Mat& frame) {
  DetectedFace f;
  f.boundingBox = {10, 10, 100, 100};
  f.imageSize = {double(frame.cols), double(frame.rows)};
  f.landmarks = std::move(landmarks);
  return f;
}

double meanAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  const auto m = cv::mean(d);
  return (m[0] + m[1] + m[2]) / 3;
}

// Intensity-weighted centre of the first channel within radius r of c, in continuous coordinates.
Point brightCentre(const cv::Mat& img, Point c, double r) {
  double sw = 0, sx = 0, sy = 0;
  for (int j = 0; j < img.rows; ++j) {
    for (int i = 0; i < img.cols; ++i) {
      if (std::hypot(i + 0.5 - c.x, j + 0.5 - c.y) > r) continue;
      const double w = img.at<cv::Vec3b>(j, i)[0];
      sw += w;
      sx += w * (i + 0.5);
      sy += w * (j + 0.5);
    }
  }
  return {sx / sw, sy / sw};
}

void expectNear(Point a, Point b, double tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

TEST(FaceAligner, TierRawValues) {
  EXPECT_EQ(rawValue(AlignmentTier::fivePoint), "5-point");
  EXPECT_EQ(rawValue(AlignmentTier::twoPoint), "2-point");
}

TEST(FaceAligner, TemplateScalesWithTheSide) {
  const auto t112 = FaceAligner::templatePoints(112);
  const auto t224 = FaceAligner::templatePoints(224);
  expectNear(t112[0], {38.2946, 51.6963}, 1e-12, "112 eye");
  expectNear(t112[4], {70.7299, 92.2041}, 1e-12, "112 mouth");
  for (std::size_t i = 0; i < 5; ++i) expectNear(t224[i], {2 * t112[i].x, 2 * t112[i].y}, 1e-12, "224");
}

// The padded chip template: the mean face's eye, nose and mouth points, shrunk toward the centre by
// the padding, with pixel centres at +0.5.
TEST(FaceAligner, PaddedChipTemplateFollowsThePadding) {
  const auto unpadded = FaceAligner::paddedChipTemplate(1000, 0.0);
  ASSERT_TRUE(unpadded.has_value());
  // Eye outlines of the mean face average to these; the mouth corners are taken as they stand.
  expectNear(unpadded->points[0], {0.2254918 * 1000 + 0.5, 0.2159903 * 1000 + 0.5}, 1e-3, "left eye");
  expectNear(unpadded->points[1], {0.7547613 * 1000 + 0.5, 0.2159903 * 1000 + 0.5}, 1e-3, "right eye");
  expectNear(unpadded->points[2], {0.4901267 * 1000 + 0.5, 0.5895122 * 1000 + 0.5}, 1e-3, "nose");
  expectNear(unpadded->points[3], {254.149 + 0.5, 780.233 + 0.5}, 1e-9, "left mouth corner");
  expectNear(unpadded->points[4], {726.104 + 0.5, 780.233 + 0.5}, 1e-9, "right mouth corner");
  for (const auto& [side, padding] : {std::pair{150, 0.25}, std::pair{150, 0.0}, std::pair{200, 0.5}}) {
    const auto t = FaceAligner::paddedChipTemplate(side, padding);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->side, side);
    for (std::size_t i = 0; i < 5; ++i) {
      const Point unit{(unpadded->points[i].x - 0.5) / 1000, (unpadded->points[i].y - 0.5) / 1000};
      expectNear(
          t->points[i],
          {(padding + unit.x) / (1 + 2 * padding) * side + 0.5, (padding + unit.y) / (1 + 2 * padding) * side + 0.5},
          1e-9, "padded point");
    }
  }
  // A quarter of padding: the eyes end up a third closer together than without.
  const auto quarter = *FaceAligner::paddedChipTemplate(150, 0.25);
  const auto none = *FaceAligner::paddedChipTemplate(150, 0.0);
  EXPECT_NEAR((quarter.points[1].x - quarter.points[0].x) / (none.points[1].x - none.points[0].x), 1 / 1.5, 1e-9);
  for (const auto& [side, padding] : {std::pair{0, 0.25}, std::pair{FaceAligner::maximumSide + 1, 0.25},
                                      std::pair{150, -0.1}, std::pair{150, std::numeric_limits<double>::quiet_NaN()}})
    EXPECT_FALSE(FaceAligner::paddedChipTemplate(side, padding).has_value()) << side << " " << padding;
}

// A face placed anywhere in a frame comes out with its points on whichever template is asked for.
TEST(FaceAligner, AlignsOntoTheTemplateItIsGiven) {
  const auto chip = *FaceAligner::paddedChipTemplate(150, 0.25);
  const Similarity placement{2.2, 0.3, {180, 60}};
  std::array<Point, 5> placed{};
  for (std::size_t i = 0; i < 5; ++i) placed[i] = placement.apply(chip.points[i]);
  const cv::Mat frame(600, 600, CV_8UC3, cv::Scalar(60, 90, 120));
  const auto aligned = FaceAligner::align(faceWith(landmarksAt(placed), frame), frame, chip);
  ASSERT_TRUE(aligned.has_value());
  EXPECT_EQ(aligned->tier, AlignmentTier::fivePoint);
  EXPECT_EQ(aligned->image.size(), cv::Size(150, 150));
  for (std::size_t i = 0; i < 5; ++i) expectNear(aligned->transform.apply(placed[i]), chip.points[i], 1e-6, "point");
  // The same face on the reference template at 150 pixels is a different fit.
  const auto reference = FaceAligner::align(faceWith(landmarksAt(placed), frame), frame, 150);
  ASSERT_TRUE(reference.has_value());
  EXPECT_GT(std::abs(reference->transform.a - aligned->transform.a), 0.01);
  AlignmentTemplate tooLarge = chip;
  tooLarge.side = FaceAligner::maximumSide + 1;
  EXPECT_FALSE(FaceAligner::align(faceWith(landmarksAt(placed), frame), frame, tooLarge).has_value());
}

// Bright dots at the eyes of a frame land, in the drawn picture, on the template's eyes:
// at a scale near one and at a large one that goes through area averaging.
TEST(FaceAligner, TwoPointTierLandsTheEyesExactlyOnTheTemplate) {
  struct Case {
    int side;
    Point left, right;
  };
  const Case cases[] = {{224, {300.3, 210.7}, {372.9, 236.2}},    // about 1:1, tilted
                        {224, {100.25, 300.5}, {400.75, 260.0}},  // face ~4× larger than the picture
                        {112, {260.6, 240.1}, {320.4, 239.3}}};
  for (const auto& c : cases) {
    const auto target = FaceAligner::templatePoints(c.side);
    const std::vector<Point> eyes{c.left, c.right};
    const auto t = FaceAligner::transform(eyes, c.side);
    ASSERT_TRUE(t.has_value());
    expectNear(t->apply(c.left), target[0], 1e-9, "fitted left eye");
    expectNear(t->apply(c.right), target[1], 1e-9, "fitted right eye");

    // Blobs a few output pixels wide, painted in frame coordinates.
    const double scale = std::hypot(c.right.x - c.left.x, c.right.y - c.left.y) /
                         std::hypot(target[1].x - target[0].x, target[1].y - target[0].y);
    const double sigma = 2.0 * scale;
    cv::Mat frame(480, 640, CV_8UC3);
    for (int j = 0; j < frame.rows; ++j) {
      for (int i = 0; i < frame.cols; ++i) {
        double v = 0;
        for (Point e : eyes) {
          const double d2 = std::pow(i + 0.5 - e.x, 2) + std::pow(j + 0.5 - e.y, 2);
          v += 255 * std::exp(-d2 / (2 * sigma * sigma));
        }
        frame.at<cv::Vec3b>(j, i) = cv::Vec3b::all(cv::saturate_cast<uchar>(v));
      }
    }
    DetectedFace face;
    face.landmarks = FaceLandmarks{};
    face.landmarks->leftPupil = c.left;
    face.landmarks->rightPupil = c.right;
    const auto aligned = FaceAligner::align(face, frame, c.side);
    ASSERT_TRUE(aligned.has_value());
    EXPECT_EQ(aligned->tier, AlignmentTier::twoPoint);
    ASSERT_EQ(aligned->image.size(), cv::Size(c.side, c.side));
    expectNear(brightCentre(aligned->image, target[0], 8), target[0], 0.05, "drawn left eye");
    expectNear(brightCentre(aligned->image, target[1], 8), target[1], 0.05, "drawn right eye");
  }
}

TEST(FaceAligner, RotatedAndScaledFaceAlignsBack) {
  // Each frame holds the whole placed picture, so nothing of it is left black.
  struct Case {
    int side;
    Similarity placement;
    bool pupils;
    cv::Size frame;
  };
  const Case cases[] = {{224, {1.3, 0.44, {260, 40}}, false, {640, 480}},
                        {224, {0.8, -0.3, {200, 200}}, true, {640, 480}},
                        {224, {2.6, 0.2, {150, 10}}, false, {800, 800}},  // shrunk through area averaging
                        {112, {3.1, -0.6, {150, 250}}, true, {700, 700}}};
  for (const auto& c : cases) {
    const auto scene = cartoonFace(c.side);
    const cv::Mat frame = paintFrame(c.frame.width, c.frame.height, c.placement, scene);
    const auto tmpl = FaceAligner::templatePoints(c.side);
    std::array<Point, 5> placed{};
    for (std::size_t i = 0; i < 5; ++i) placed[i] = c.placement.apply(tmpl[i]);
    const auto aligned = FaceAligner::align(faceWith(landmarksAt(placed, !c.pupils), frame), frame, c.side);
    ASSERT_TRUE(aligned.has_value());
    EXPECT_EQ(aligned->tier, AlignmentTier::fivePoint);
    ASSERT_EQ(aligned->image.size(), cv::Size(c.side, c.side));
    ASSERT_EQ(aligned->image.type(), CV_8UC3);
    // The fit is the inverse of the placement.
    const double k = 1 / c.placement.scale;
    EXPECT_NEAR(aligned->transform.a, k * std::cos(c.placement.angle), 1e-6);
    EXPECT_NEAR(aligned->transform.b, -k * std::sin(c.placement.angle), 1e-6);
    for (const auto& p : tmpl) expectNear(aligned->transform.apply(c.placement.apply(p)), p, 1e-6, "round trip");

    const cv::Mat expected = paintPicture(c.side, scene);
    EXPECT_LT(meanAbsDiff(aligned->image, expected), 4.0) << "scale " << c.placement.scale;
    // A picture drawn half a pixel off would be visibly worse than the one drawn in place.
    cv::Mat shifted;
    cv::warpAffine(expected, shifted, cv::Matx23d(1, 0, 0.5, 0, 1, 0.5), expected.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    EXPECT_LT(meanAbsDiff(aligned->image, expected), meanAbsDiff(aligned->image, shifted));
  }
}

TEST(FaceAligner, LargeFaceIsAveragedNotSampled) {
  // A one-pixel checkerboard shrunk four times must come out an even grey, not a beat pattern.
  cv::Mat frame(1000, 1000, CV_8UC3);
  for (int j = 0; j < frame.rows; ++j)
    for (int i = 0; i < frame.cols; ++i) frame.at<cv::Vec3b>(j, i) = cv::Vec3b::all((i + j) % 2 ? 255 : 0);
  const auto t = FaceAligner::templatePoints(kSide);
  const Similarity s{4.1, 0.05, {60, 20}};
  const auto picture = FaceAligner::render(
      frame, *FaceAligner::transform(std::vector<Point>{s.apply(t[0]), s.apply(t[1])}, kSide), kSide);
  ASSERT_TRUE(picture.has_value());
  cv::Mat grey;
  cv::cvtColor((*picture)(cv::Rect(60, 60, 100, 100)), grey, cv::COLOR_BGR2GRAY);
  cv::Scalar mean, dev;
  cv::meanStdDev(grey, mean, dev);
  EXPECT_NEAR(mean[0], 127.5, 6);
  EXPECT_LT(dev[0], 8);
}

TEST(FaceAligner, FaceAtTheFrameEdgeLeavesBlack) {
  const cv::Mat frame(200, 200, CV_8UC3, cv::Scalar::all(255));
  // Eyes 40 px apart with the first 5 px from the left edge: the frame's edge falls near x = 33.9.
  const auto picture = FaceAligner::align(std::vector<Point>{{5, 100}, {45, 100}}, frame, AlignmentTier::twoPoint, 112);
  ASSERT_TRUE(picture.has_value());
  const double edge = picture->transform.apply({0, 100}).x;
  ASSERT_NEAR(edge, 33.9, 0.1);
  for (int j = 0; j < 112; ++j) {
    for (int i = 0; i < 112; ++i) {
      const auto px = picture->image.at<cv::Vec3b>(j, i);
      if (i + 0.5 < edge - 2) {
        ASSERT_EQ(px, cv::Vec3b(0, 0, 0)) << i << ", " << j;
      }
      if (i + 0.5 > edge + 2) {
        ASSERT_EQ(px, cv::Vec3b(255, 255, 255)) << i << ", " << j;
      }
    }
  }
  // A face wholly outside the frame draws an all-black picture rather than failing.
  const auto outside =
      FaceAligner::align(std::vector<Point>{{-500, -500}, {-460, -500}}, frame, AlignmentTier::twoPoint, 112);
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(cv::countNonZero(outside->image.reshape(1)), 0);
}

TEST(FaceAligner, PointSelection) {
  const Point a{100, 120}, b{160, 118}, n{131, 150};
  FaceLandmarks base;
  base.regions[LandmarkRegion::leftEye] = {{95, 120}, {105, 120}};
  base.regions[LandmarkRegion::rightEye] = {{155, 118}, {165, 118}};
  base.regions[LandmarkRegion::nose] = {{130, 148}, {132, 152}};
  // Ties on x: the first point found keeps its place.
  base.regions[LandmarkRegion::outerLips] = {{120, 175}, {110, 170}, {150, 172}, {110, 180}, {150, 168}};
  {
    const auto five = FaceAligner::fivePoints(base);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(*five, (std::vector<Point>{a, b, n, {110, 170}, {150, 172}}));
  }
  {  // Labels swapped: same points, same order.
    FaceLandmarks swapped = base;
    std::swap(swapped.regions[LandmarkRegion::leftEye], swapped.regions[LandmarkRegion::rightEye]);
    EXPECT_EQ(FaceAligner::fivePoints(swapped), FaceAligner::fivePoints(base));
    EXPECT_EQ(FaceAligner::eyePoints(swapped), (std::vector<Point>{a, b}));
  }
  {  // Equal x keeps the left centre first.
    FaceLandmarks l;
    l.leftPupil = Point{100, 130};
    l.rightPupil = Point{100, 90};
    EXPECT_EQ(FaceAligner::eyePoints(l), (std::vector<Point>{{100, 130}, {100, 90}}));
  }
  {  // Pupils win over the regions; an empty region with a pupil still counts.
    FaceLandmarks l = base;
    l.leftPupil = Point{101, 121};
    l.rightPupil = Point{161, 117};
    l.regions.erase(LandmarkRegion::leftEye);
    EXPECT_EQ(FaceAligner::eyePoints(l), (std::vector<Point>{{101, 121}, {161, 117}}));
  }
  {  // Coincident eyes give nothing at all.
    FaceLandmarks l = base;
    l.leftPupil = Point{130, 120};
    l.rightPupil = Point{130, 120};
    EXPECT_EQ(FaceAligner::eyePoints(l), std::nullopt);
    EXPECT_EQ(FaceAligner::fivePoints(l), std::nullopt);
  }
  {
    FaceLandmarks l = base;
    l.regions.erase(LandmarkRegion::rightEye);
    EXPECT_EQ(FaceAligner::eyePoints(l), std::nullopt);
  }
  {
    FaceLandmarks l = base;
    l.regions[LandmarkRegion::outerLips] = {{120, 175}};
    EXPECT_EQ(FaceAligner::fivePoints(l), std::nullopt);
    l = base;
    l.regions.erase(LandmarkRegion::nose);
    EXPECT_EQ(FaceAligner::fivePoints(l), std::nullopt);
    EXPECT_TRUE(FaceAligner::eyePoints(l).has_value());
  }
}

TEST(FaceAligner, TiersAndFailures) {
  const cv::Mat frame(300, 300, CV_8UC3, cv::Scalar(10, 20, 30));
  FaceLandmarks full;
  full.regions[LandmarkRegion::leftEye] = {{100, 120}};
  full.regions[LandmarkRegion::rightEye] = {{160, 118}};
  full.regions[LandmarkRegion::nose] = {{131, 150}};
  full.regions[LandmarkRegion::outerLips] = {{110, 170}, {150, 172}};

  struct Case {
    const char* what;
    std::optional<FaceLandmarks> landmarks;
    std::optional<AlignmentTier> tier;
  };
  FaceLandmarks noNose = full, oneLip = full, noEyes = full, sameEyes = full;
  noNose.regions.erase(LandmarkRegion::nose);
  oneLip.regions[LandmarkRegion::outerLips] = {{110, 170}};
  noEyes.regions.erase(LandmarkRegion::leftEye);
  sameEyes.regions[LandmarkRegion::rightEye] = {{100, 120}};
  // Five points all at one place cannot be fitted, but the eyes alone can be... not here: they coincide too.
  FaceLandmarks fiveDegenerate;
  fiveDegenerate.leftPupil = Point{50, 50};
  fiveDegenerate.rightPupil = Point{50.0000001, 50};
  fiveDegenerate.regions[LandmarkRegion::nose] = {{50, 50}};
  fiveDegenerate.regions[LandmarkRegion::outerLips] = {{50, 50}, {50, 50}};
  const Case cases[] = {
      {"no landmarks", std::nullopt, std::nullopt},
      {"full", full, AlignmentTier::fivePoint},
      {"empty nose region", noNose, AlignmentTier::twoPoint},
      {"one lip point", oneLip, AlignmentTier::twoPoint},
      {"missing eye", noEyes, std::nullopt},
      {"coincident eyes", sameEyes, std::nullopt},
      {"no spread at all", fiveDegenerate, std::nullopt},
  };
  for (const auto& c : cases) {
    DetectedFace face;
    face.boundingBox = {80, 80, 120, 120};
    face.landmarks = c.landmarks;
    const auto aligned = FaceAligner::align(face, frame, kSide);
    EXPECT_EQ(aligned ? std::optional(aligned->tier) : std::nullopt, c.tier) << c.what;
    if (aligned) {
      EXPECT_EQ(aligned->image.size(), cv::Size(kSide, kSide)) << c.what;
    }
  }

  const std::vector<Point> pts{{100, 120}, {160, 118}, {131, 150}, {110, 170}, {150, 172}, {130, 190}};
  for (std::size_t n = 0; n <= pts.size(); ++n) {
    const bool fits = n == 2 || n == 5;
    EXPECT_EQ(FaceAligner::transform(std::span(pts.data(), n), kSide).has_value(), fits) << n;
  }
  const auto t = *FaceAligner::transform(std::span(pts.data(), 2), kSide);
  EXPECT_EQ(FaceAligner::transform(std::span(pts.data(), 2), 0), std::nullopt);
  EXPECT_EQ(FaceAligner::render(cv::Mat(), t, kSide), std::nullopt);
  EXPECT_EQ(FaceAligner::render(cv::Mat(50, 50, CV_16UC3, cv::Scalar::all(0)), t, kSide), std::nullopt);
  EXPECT_EQ(FaceAligner::render(frame, AffineTransform{0, 0, 0, 0, 1, 1}, kSide), std::nullopt);
  EXPECT_EQ(FaceAligner::render(frame, AffineTransform{NAN, 0, 0, 1, 0, 0}, kSide), std::nullopt);
  EXPECT_EQ(FaceAligner::render(frame, t, 0), std::nullopt);

  // Grey and four-channel frames draw three-channel pictures of any side, colour order kept.
  for (int side : {1, 7, 112, 224}) {
    const cv::Mat grey(300, 300, CV_8UC1, cv::Scalar(77));
    const cv::Mat bgra(300, 300, CV_8UC4, cv::Scalar(1, 2, 3, 200));
    const std::vector<Point> centre{{145, 150}, {155, 150}};
    const auto g = FaceAligner::align(centre, grey, AlignmentTier::twoPoint, side);
    const auto c4 = FaceAligner::align(centre, bgra, AlignmentTier::fivePoint, side);
    ASSERT_TRUE(g && c4);
    EXPECT_EQ(g->image.type(), CV_8UC3);
    EXPECT_EQ(g->image.size(), cv::Size(side, side));
    EXPECT_EQ(g->image.at<cv::Vec3b>(side / 2, side / 2), cv::Vec3b::all(77));
    EXPECT_EQ(c4->tier, AlignmentTier::fivePoint);
    EXPECT_EQ(c4->image.at<cv::Vec3b>(side / 2, side / 2), cv::Vec3b(1, 2, 3));
  }
}

// Hand-placed eyes, nose and mouth corners on real photographs. The crops are written out for
// a person to look at (kept when QUORVALE_ALIGNED_FACES_DIR names a folder).
TEST(FaceAligner, AlignsPhotographs) {
  const auto fixtures = test::faceFixturesDir();
  QUORVALE_REQUIRE(fixtures.has_value(), "face photographs");
  struct Photo {
    const char* file;
    Point eyeA, eyeB;  // eyeA is labelled the person's left eye, whichever side it is on
    std::vector<Point> nose;
    Point mouthLeft, mouthRight;
  };
  const Photo photos[] = {
      {"person-a/1.jpg", {546, 212}, {444, 213}, {{496, 280}, {478, 283}, {515, 282}}, {440, 320}, {554, 316}},
      {"person-c/2.jpg",
       {407, 145.5},
       {342.7, 153},
       {{367.7, 193}, {354.8, 200.3}, {380.5, 202.7}},
       {360.3, 234.4},
       {406, 233.5}},
      {"person-d/2.jpg",
       {356.7, 246},
       {238.3, 246},
       {{303.3, 320}, {283, 327}, {323, 327}},
       {246.3, 367.5},
       {348.8, 367.5}},
  };
  test::TempDir temp;
  const char* keep = std::getenv("QUORVALE_ALIGNED_FACES_DIR");
  const std::filesystem::path outDir = keep ? std::filesystem::path(keep) : temp.path();
  for (const auto& p : photos) {
    const cv::Mat frame = cv::imread((*fixtures / p.file).string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(frame.empty()) << p.file;
    FaceLandmarks l;
    l.leftPupil = p.eyeA;
    l.rightPupil = p.eyeB;
    l.regions[LandmarkRegion::nose] = p.nose;
    const Point mid{(p.mouthLeft.x + p.mouthRight.x) / 2, (p.mouthLeft.y + p.mouthRight.y) / 2 + 6};
    l.regions[LandmarkRegion::outerLips] = {mid, p.mouthRight, p.mouthLeft};
    DetectedFace face;
    face.landmarks = l;
    for (int side : {112, kSide}) {
      const auto aligned = FaceAligner::align(face, frame, side);
      ASSERT_TRUE(aligned.has_value()) << p.file;
      EXPECT_EQ(aligned->tier, AlignmentTier::fivePoint);
      ASSERT_EQ(aligned->image.size(), cv::Size(side, side));
      std::string name = std::string(p.file);
      std::replace(name.begin(), name.end(), '/', '-');
      const auto out = outDir / (std::to_string(side) + "-" + name.substr(0, name.size() - 4) + ".png");
      ASSERT_TRUE(cv::imwrite(out.string(), aligned->image)) << out;
      // The eyes sit darker than the cheeks below them.
      cv::Mat grey;
      cv::cvtColor(aligned->image, grey, cv::COLOR_BGR2GRAY);
      const auto t = FaceAligner::templatePoints(side);
      const int r = side / 28;
      const auto patch = [&](Point c) { return cv::mean(grey(cv::Rect(int(c.x) - r, int(c.y) - r, 2 * r, 2 * r)))[0]; };
      for (int e = 0; e < 2; ++e) {
        EXPECT_LT(patch(t[e]), patch({t[e].x, t[e].y + side * 0.16})) << p.file << " eye " << e;
      }
    }
  }
}

}  // namespace
}  // namespace quorvale
