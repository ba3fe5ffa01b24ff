#include "QuorvaleUnlockCore/faces/DetectedFace.h"

#include <cmath>

namespace quorvale {

Rect FaceDetector::pixelRect(const Rect& normalized, double width, double height) {
  return Rect{normalized.x * width, (1 - normalized.y) * height - normalized.height * height, normalized.width * width,
              normalized.height * height};
}

}  // namespace quorvale
