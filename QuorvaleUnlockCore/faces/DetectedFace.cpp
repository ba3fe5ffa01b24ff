#include "QuorvaleUnlockCore/faces/DetectedFace.h"

#include <cmath>

namespace quorvale {

std::optional<Rect> DetectedFace::paddedBox(double margin) const {
  const Rect grown{boundingBox.x - margin * boundingBox.width, boundingBox.y - margin * boundingBox.height,
                   boundingBox.width * (1 + 2 * margin), boundingBox.height * (1 + 2 * margin)};
  return grown.intersection(Rect{0, 0, imageSize.width, imageSize.height});
}

Rect FaceDetector::pixelRect(const Rect& normalized, double width, double height) {
  return Rect{normalized.x * width, (1 - normalized.y) * height - normalized.height * height, normalized.width * width,
              normalized.height * height};
}

}  // namespace quorvale
