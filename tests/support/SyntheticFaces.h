#pragma once
// Detections made up for tests: a face box with eye, nose and mouth points that can be aligned; and a
// face drawn for tests that read its pixels round the eyes.

#include <opencv2/core/mat.hpp>
#include <vector>

#include "QuorvaleUnlockCore/faces/DetectedFace.h"
#include "QuorvaleUnlockCore/landmarks/FaceLandmarks.h"

namespace quorvale::test {

// A face whose normalised box has the given centre and width in an image of the given size.
DetectedFace syntheticFace(double cx, double cy, double width, Size imageSize = {640, 480}, bool withLandmarks = true);

// How one drawn frame of the face looks: how far each upper lid came down (0 to 1), the whole picture
// moved sideways (pixels), the light, and the seed of the sensor grain.
struct DrawnFace {
  double rightShut = 0, leftShut = 0;
  double dx = 0;
  double gain = 1;
  int grain = 1;
};
// Skin with a fixed mottle, two eyes (white, a dark iris) and a nose with nostrils, in a 640 × 480 BGR
// frame, eye-corner distance 150.
cv::Mat drawnFace(const DrawnFace& look);
// A full mesh of which only the eyes' corners and the nose's bridge and tip are placed on the drawn face
// (moved by `dx`); the other points lie at the origin.
std::vector<MeshPoint> drawnFaceMesh(double dx = 0);

}  // namespace quorvale::test
