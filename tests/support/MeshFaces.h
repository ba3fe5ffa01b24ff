#pragma once
// Face meshes as the mesh model gives them, drawn from a head of known shape: every point on the head's
// surface (the model always sees a head), the outline on an ellipse, the named points where a face has
// them, the eyes and mouth opened as asked; then turned and nodded, and jittered.

#include <random>
#include <vector>

#include "QuorvaleKit/foundation/Geometry.h"
#include "QuorvaleUnlockCore/landmarks/FaceLandmarks.h"

namespace quorvale::test {

struct MeshFace {
  double width = 160;         // face width in pixels
  Point centre{320, 240};     // where the nose sits in the image at rest
  double yaw = 0, pitch = 0;  // degrees
  double eyeOpening = 0.06;   // lids apart, in face widths
  double mouthOpening = 0;    // lips apart, in face widths; the jaw drops with it
  double jitter = 0;          // pixels of noise on every point
};

// A head's depth at (x, y) in face widths about the nose: the nose standing out, cheeks and brow falling
// back toward the outline. Positive is away from the camera.
double headDepth(double x, double y);
// Where a point of the face (face widths, depth in face widths) lands in the image for the face's pose,
// seen by a pinhole camera six face widths away.
Point projectFacePoint(const MeshFace& face, double x, double y, double z);
std::vector<MeshPoint> meshOf(const MeshFace& face, std::mt19937& rng);

}  // namespace quorvale::test
