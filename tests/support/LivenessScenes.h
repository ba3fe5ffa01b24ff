#pragma once
// Synthetic scenes for the liveness tests: a 3D head whose landmarks turn with perspective, a flat
// print of a face photograph moved in space (its image and landmarks follow one homography),
// face crops of the shared photographs, and a pretend anti-spoof scorer.

#include "QuorvaleUnlockCore/faces/DetectedFace.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"

#include <opencv2/core/mat.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::test {

// A face photograph of the shared fixtures with a hand-measured face box in its own pixels.
struct FacePhoto {
  std::string name;  // relative to the fixtures folder
  Rect face;
};
const std::vector<FacePhoto>& facePhotos();

struct LoadedPhoto {
  cv::Mat image;  // scaled so that its long side is at most 640, like a camera frame
  Rect face;      // in the scaled image
};
// None when the fixtures are absent or the file cannot be read.
std::optional<LoadedPhoto> loadFacePhoto(const FacePhoto& photo);

// The face box grown to 1.3 × around its centre, clipped, scaled to at most 448 on its long side.
std::optional<cv::Mat> faceCrop(const cv::Mat& image, const Rect& face);

// Where the camera sees a head or a print: pixels per interocular distance at the reference depth,
// camera distance in interocular distances, and where the eye midpoint lands.
struct Camera {
  double pixelsPerUnit = 70;
  double distance = 8;
  Point centre{320, 220};
};

// Pose of a head or a print: turn about the vertical axis (positive moves the nose toward larger x),
// tilt about the horizontal axis, roll in the image plane (radians), and a shift in pixels.
struct Pose {
  double yaw = 0;
  double pitch = 0;
  double roll = 0;
  Point shift;
  double scale = 1;
};

// Landmarks of a 3D head seen in the pose: every region filled, pupils absent.
DetectedFace headFace(const Pose& pose, const Camera& camera = {});
// The same landmark layout printed flat (frontal) and the print held in the pose; the reported yaw is
// the print's turn, as a detector would read the tilted face.
DetectedFace printFace(const Pose& pose, const Camera& camera = {});

// A camera frame (640 × 480, BGR) showing `photo` printed flat and held in the pose: the photo's face box
// centre is the print's eye midpoint, its width 2.5 interocular distances. Landmarks are those of
// printFace placed on that print.
struct PrintScene {
  cv::Mat frame;
  DetectedFace face;
};
PrintScene printScene(const LoadedPhoto& photo, const Pose& pose, const Camera& camera = {});

// Returns the same live probabilities for every frame and counts its calls.
class PretendScorer final : public AntiSpoofScoring {
 public:
  explicit PretendScorer(float live) : live_(live) {}
  std::string modelIdentifier() const override { return "pretend"; }
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels& pixels, const Rect& face) override;
  int calls = 0;
  std::optional<RealFaceModelError> failWith;

 private:
  float live_;
};

}  // namespace quorvale::test
