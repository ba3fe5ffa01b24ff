#include "tests/support/SyntheticFaces.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"

namespace quorvale::test {

DetectedFace syntheticFace(double cx, double cy, double width, Size imageSize, bool withLandmarks) {
  DetectedFace face;
  face.imageSize = imageSize;
  face.normalizedBoundingBox = Rect{cx - width / 2, cy - width / 2, width, width};
  face.boundingBox = FaceDetector::pixelRect(face.normalizedBoundingBox, imageSize.width, imageSize.height);
  if (withLandmarks) {
    const Rect& b = face.boundingBox;
    FaceLandmarks marks;
    marks.regions[LandmarkRegion::leftEye] = {{b.x + 0.3 * b.width, b.y + 0.4 * b.height}};
    marks.regions[LandmarkRegion::rightEye] = {{b.x + 0.7 * b.width, b.y + 0.4 * b.height}};
    marks.regions[LandmarkRegion::nose] = {{b.x + 0.5 * b.width, b.y + 0.6 * b.height}};
    marks.regions[LandmarkRegion::outerLips] = {{b.x + 0.35 * b.width, b.y + 0.8 * b.height},
                                                {b.x + 0.65 * b.width, b.y + 0.8 * b.height}};
    face.landmarks = marks;
  }
  return face;
}

namespace {

const cv::Scalar kSkin(120, 150, 190);

cv::Mat mottledSkin() {
  cv::Mat mottle(480, 640, CV_32FC1);
  cv::RNG(7).fill(mottle, cv::RNG::NORMAL, 0, 14);
  cv::GaussianBlur(mottle, mottle, cv::Size(0, 0), 2.5);
  cv::Mat face(480, 640, CV_8UC3, kSkin);
  std::vector<cv::Mat> channels;
  cv::split(face, channels);
  for (auto& c : channels) {
    cv::Mat wide;
    c.convertTo(wide, CV_32F);
    wide += mottle;
    wide.convertTo(c, CV_8U);
  }
  cv::merge(channels, face);
  return face;
}

}  // namespace

cv::Mat drawnFace(const DrawnFace& s) {
  static const cv::Mat skin = mottledSkin();
  cv::Mat face = skin.clone();
  const auto eye = [&](cv::Point centre, double shut) {
    cv::ellipse(face, centre, cv::Size(22, 10), 0, 0, 360, cv::Scalar(230, 230, 235), cv::FILLED);
    cv::circle(face, centre, 9, cv::Scalar(40, 45, 60), cv::FILLED);
    cv::circle(face, centre, 4, cv::Scalar(10, 10, 10), cv::FILLED);
    if (shut > 0) {
      // The upper lid: skin from the top of the eye down.
      const int lidTo = centre.y - 11 + int(22 * shut);
      cv::Mat eyeMask = cv::Mat::zeros(face.size(), CV_8U);
      cv::ellipse(eyeMask, centre, cv::Size(23, 11), 0, 0, 360, 255, cv::FILLED);
      eyeMask.rowRange(std::min(lidTo, face.rows), face.rows).setTo(0);
      face.setTo(kSkin, eyeMask);
      cv::line(face, {centre.x - 22, lidTo}, {centre.x + 22, lidTo}, cv::Scalar(50, 60, 80), 2);
    }
  };
  eye({270, 200}, s.rightShut);
  eye({370, 200}, s.leftShut);
  cv::line(face, {312, 215}, {305, 268}, cv::Scalar(90, 115, 150), 3);
  cv::ellipse(face, {305, 282}, cv::Size(8, 5), 0, 0, 360, cv::Scalar(40, 50, 70), cv::FILLED);
  cv::ellipse(face, {335, 282}, cv::Size(8, 5), 0, 0, 360, cv::Scalar(40, 50, 70), cv::FILLED);
  if (s.dx != 0) {
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, s.dx, 0, 1, 0);
    cv::warpAffine(face, face, shift, face.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
  cv::Mat grain(face.size(), CV_16SC3), wide;
  cv::RNG(std::uint64_t(100 + s.grain)).fill(grain, cv::RNG::NORMAL, 0, 3);
  face.convertTo(wide, CV_16SC3, s.gain);
  wide += grain;
  wide.convertTo(face, CV_8U);
  return face;
}

std::vector<MeshPoint> drawnFaceMesh(double dx) {
  std::vector<MeshPoint> mesh(std::size_t(mesh::pointCount));
  const auto put = [&](int i, double x, double y) { mesh[std::size_t(i)] = MeshPoint{x + dx, y, 0}; };
  put(mesh::rightEyeOuter, 245, 200);
  put(mesh::rightEyeInner, 295, 200);
  put(mesh::leftEyeInner, 345, 200);
  put(mesh::leftEyeOuter, 395, 200);
  put(mesh::noseBridge, 320, 205);
  put(mesh::noseTip, 320, 270);
  return mesh;
}

}  // namespace quorvale::test
