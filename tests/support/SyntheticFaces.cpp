#include "tests/support/SyntheticFaces.h"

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

}  // namespace quorvale::test
