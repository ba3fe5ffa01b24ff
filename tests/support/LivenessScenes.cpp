#include "tests/support/LivenessScenes.h"

#include "tests/support/TestSupport.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

namespace quorvale::test {

namespace {

struct Point3 {
  double x, y, z;
};

// Head-frame points in interocular units: origin at the eye midpoint, x toward the subject's left
// in the image, y down, z toward the camera.
std::map<LandmarkRegion, std::vector<Point3>> headModel() {
  std::map<LandmarkRegion, std::vector<Point3>> m;
  const auto ellipse = [](double cx, double cy, double rx, double ry, double z, int n) {
    std::vector<Point3> points;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a), z});
    }
    return points;
  };
  m[LandmarkRegion::leftEye] = ellipse(-0.5, 0, 0.18, 0.07, -0.05, 8);
  m[LandmarkRegion::rightEye] = ellipse(0.5, 0, 0.18, 0.07, -0.05, 8);
  for (int i = 0; i < 6; ++i) {
    const double t = i / 5.0;
    m[LandmarkRegion::leftEyebrow].push_back({-0.85 + 0.6 * t, -0.3 - 0.08 * std::sin(std::numbers::pi * t), 0.05});
    m[LandmarkRegion::rightEyebrow].push_back({0.25 + 0.6 * t, -0.3 - 0.08 * std::sin(std::numbers::pi * t), 0.05});
    m[LandmarkRegion::noseCrest].push_back({0, 0.05 + 0.55 * t, 0.2 + 0.3 * t});
  }
  m[LandmarkRegion::nose] = {{-0.18, 0.62, 0.3}, {-0.12, 0.68, 0.38}, {-0.05, 0.7, 0.45}, {0, 0.66, 0.52},
                             {0.05, 0.7, 0.45},  {0.12, 0.68, 0.38},  {0.18, 0.62, 0.3},  {0, 0.45, 0.45},
                             {0, 0.25, 0.33}};
  m[LandmarkRegion::outerLips] = ellipse(0, 1.05, 0.4, 0.15, 0.22, 12);
  m[LandmarkRegion::innerLips] = ellipse(0, 1.05, 0.3, 0.05, 0.2, 8);
  for (int i = 0; i < 17; ++i) {
    const double a = std::numbers::pi * i / 16;  // right temple, chin, left temple
    m[LandmarkRegion::faceContour].push_back({-1.05 * std::cos(a), 1.6 * std::sin(a), -0.7 + 0.75 * std::sin(a)});
  }
  for (int i = 0; i < 10; ++i) {
    const double y = -0.6 + 2.2 * i / 9;
    m[LandmarkRegion::medianLine].push_back({0, y, y < 0.1 ? 0.15 : (y < 0.8 ? 0.45 : 0.2)});
  }
  return m;
}

// Rotates a head-frame point by the pose and projects it through the camera.
Point project(const Point3& p, const Pose& pose, const Camera& camera) {
  // yaw about y
  const double x1 = p.x * std::cos(pose.yaw) + p.z * std::sin(pose.yaw);
  const double z1 = -p.x * std::sin(pose.yaw) + p.z * std::cos(pose.yaw);
  // pitch about x
  const double y2 = p.y * std::cos(pose.pitch) - z1 * std::sin(pose.pitch);
  const double z2 = p.y * std::sin(pose.pitch) + z1 * std::cos(pose.pitch);
  const double f = camera.pixelsPerUnit * pose.scale * camera.distance;
  const double u = f * x1 / (camera.distance - z2);
  const double v = f * y2 / (camera.distance - z2);
  const double ur = u * std::cos(pose.roll) - v * std::sin(pose.roll);
  const double vr = u * std::sin(pose.roll) + v * std::cos(pose.roll);
  return {camera.centre.x + pose.shift.x + ur, camera.centre.y + pose.shift.y + vr};
}

DetectedFace faceFrom(const std::map<LandmarkRegion, std::vector<Point3>>& model, const Pose& pose,
                      const Camera& camera) {
  DetectedFace face;
  FaceLandmarks landmarks;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const auto& [region, points] : model) {
    for (const auto& p : points) {
      const Point q = project(p, pose, camera);
      landmarks.regions[region].push_back(q);
      minX = std::min(minX, q.x);
      maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y);
      maxY = std::max(maxY, q.y);
    }
  }
  face.landmarks = landmarks;
  face.boundingBox = Rect{minX, minY - 0.1 * (maxY - minY), maxX - minX, 1.1 * (maxY - minY)};
  face.imageSize = Size{640, 480};
  face.normalizedBoundingBox = Rect{face.boundingBox.x / 640, 1 - face.boundingBox.maxY() / 480,
                                    face.boundingBox.width / 640, face.boundingBox.height / 480};
  face.yaw = static_cast<float>(pose.yaw);
  face.pitch = static_cast<float>(pose.pitch);
  face.roll = static_cast<float>(pose.roll);
  return face;
}

std::map<LandmarkRegion, std::vector<Point3>> flattened() {
  auto model = headModel();
  for (auto& [region, points] : model) {
    for (auto& p : points) p.z = 0;
  }
  return model;
}

}  // namespace

const std::vector<FacePhoto>& facePhotos() {
  static const std::vector<FacePhoto> photos{
      {"person-a/1.jpg", {355, 100, 270, 300}},
      {"person-b/2.jpg", {405, 180, 480, 600}},
      {"person-d/1.jpg", {650, 90, 190, 270}},
      {"person-e/1.jpg", {285, 165, 315, 420}},
      {"person-d/2.jpg", {205, 160, 200, 250}},
  };
  return photos;
}

std::optional<LoadedPhoto> loadFacePhoto(const FacePhoto& photo) {
  const auto dir = faceFixturesDir();
  if (!dir) return std::nullopt;
  cv::Mat image = cv::imread((*dir / photo.name).string(), cv::IMREAD_COLOR);
  if (image.empty()) return std::nullopt;
  const double s = std::min(1.0, 640.0 / std::max(image.cols, image.rows));
  if (s < 1) cv::resize(image, image, {}, s, s, cv::INTER_AREA);
  return LoadedPhoto{image, Rect{photo.face.x * s, photo.face.y * s, photo.face.width * s, photo.face.height * s}};
}

std::optional<cv::Mat> faceCrop(const cv::Mat& image, const Rect& face) {
  const Rect grown{face.midX() - 0.65 * face.width, face.midY() - 0.65 * face.height, 1.3 * face.width,
                   1.3 * face.height};
  const auto clipped = grown.intersection(Rect{0, 0, static_cast<double>(image.cols), static_cast<double>(image.rows)});
  if (!clipped) return std::nullopt;
  const cv::Rect roi(static_cast<int>(clipped->x), static_cast<int>(clipped->y), static_cast<int>(clipped->width),
                     static_cast<int>(clipped->height));
  if (roi.width <= 0 || roi.height <= 0) return std::nullopt;
  cv::Mat crop = image(roi).clone();
  const double s = std::min(1.0, 448.0 / std::max(crop.cols, crop.rows));
  if (s < 1) cv::resize(crop, crop, {}, s, s, cv::INTER_AREA);
  return crop;
}

DetectedFace headFace(const Pose& pose, const Camera& camera) { return faceFrom(headModel(), pose, camera); }

DetectedFace printFace(const Pose& pose, const Camera& camera) { return faceFrom(flattened(), pose, camera); }

PrintScene printScene(const LoadedPhoto& photo, const Pose& pose, const Camera& camera) {
  // Photo pixels -> print plane in interocular units, with the face box centre as the eye midpoint.
  const double unit = photo.face.width / 2.5;
  const Point origin{photo.face.midX(), photo.face.y + 0.4 * photo.face.height};
  const auto toPlane = [&](double u, double v) { return Point3{(u - origin.x) / unit, (v - origin.y) / unit, 0}; };
  const double w = photo.image.cols;
  const double h = photo.image.rows;
  std::vector<cv::Point2f> from{{0, 0}, {static_cast<float>(w), 0}, {static_cast<float>(w), static_cast<float>(h)},
                                {0, static_cast<float>(h)}};
  std::vector<cv::Point2f> to;
  for (const auto& c : from) {
    const Point q = project(toPlane(c.x, c.y), pose, camera);
    to.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  }
  const cv::Mat homography = cv::getPerspectiveTransform(from, to);
  // A plain wall with a little sensor noise behind the print.
  cv::Mat frame(480, 640, CV_8UC3);
  cv::randn(frame, cv::Scalar(120, 125, 130), cv::Scalar(4, 4, 4));
  cv::warpPerspective(photo.image, frame, homography, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  return {frame, printFace(pose, camera)};
}

std::expected<AntiSpoofScore, RealFaceModelError> PretendScorer::score(const RGBPixels& pixels, const Rect& face) {
  ++calls;
  if (failWith) return std::unexpected(*failWith);
  if (face.width <= 0 || face.height <= 0 || pixels.width() < 2) {
    return std::unexpected(RealFaceModelError::unexpectedInput("the face's box doesn't fit the frame"));
  }
  return AntiSpoofScore{live_, live_, live_};
}

}  // namespace quorvale::test
