#pragma once
// Follows points found on the image itself from frame to frame inside the face box: corners, pyramidal
// Lucas–Kanade, and a forward-backward check. A flat picture carries its points along one homography;
// a head does not. One look, one tracker; not thread-safe.

#include <cstdint>
#include <map>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "QuorvaleKit/foundation/Geometry.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"

namespace quorvale {

struct FacePointTrackerTuning {
  int maximumPoints = 80;
  // A point is kept only when tracking it back lands within this many pixels of where it started. Half
  // a pixel lost nearly every point of a face turning in soft light and grain within two frames.
  double forwardBackwardLimit = 1.0;
  int windowSide = 15;
  int pyramidLevels = 3;
  double cornerQuality = 0.01;
  // Corners at least this fraction of the face width apart.
  double cornerSpacing = 0.04;

  static const FacePointTrackerTuning& standard();
};

class FacePointTracker {
 public:
  explicit FacePointTracker(const FacePointTrackerTuning& tuning = FacePointTrackerTuning::standard());

  // Carries the previous frame's points into this frame, drops those that fail the check or leave the
  // face box, and tops them up with fresh corners inside the box. Points keep their id while followed.
  // A grey picture is kept for the next frame without a copy: the caller leaves its pixels alone.
  std::vector<TrackedPoint> track(const cv::Mat& image, const Rect& face);
  // Forgets the points, as when the face was lost.
  void reset();

 private:
  FacePointTrackerTuning tuning_;
  cv::Mat previous_;
  // The last frame's pyramid over the region it was searched in: the next frame's "before" pyramid
  // when it searches the same region (a still face), instead of building it again.
  cv::Rect previousRegion_;
  std::vector<cv::Mat> previousLevels_;
  std::vector<cv::Point2f> points_;
  std::vector<std::int64_t> ids_;
  std::int64_t nextId_ = 0;
  // The previous frame's light against the light the points were first found in; `previous_` and its
  // pyramid are kept brought to that reference light.
  double light_ = 1;
  // The light is read against a key frame (in the reference light) where the points were some frames
  // ago, not frame to frame, so that small misses of each reading do not add up over a slow change.
  cv::Mat lightKey_;
  std::map<std::int64_t, cv::Point2f> lightKeyPoints_;
  int keyAge_ = 0;  // frames since the key frame
};

}  // namespace quorvale
