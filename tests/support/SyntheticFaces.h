#pragma once
// Detections made up for tests: a face box with eye, nose and mouth points that can be aligned.

#include "QuorvaleUnlockCore/faces/DetectedFace.h"

namespace quorvale::test {

// A face whose normalised box has the given centre and width in an image of the given size.
DetectedFace syntheticFace(double cx, double cy, double width, Size imageSize = {640, 480}, bool withLandmarks = true);

}  // namespace quorvale::test
