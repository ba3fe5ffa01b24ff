#pragma once
// Which of the frames the camera gave since the last analysis to analyse next. A blink lasts 0.1 to
// 0.4 s, and a still face may show no other change of shape: at five analysed frames a second the
// newest frame misses most blinks, so the frame whose eyes, both together, differ most from the last
// analysed frame's, beyond what its nose does, is analysed instead. With nothing standing out, the
// newest. Reads only grey levels round the last mesh's eyes and nose, and only when there is a choice
// (at 30 analysed frames a second there never is); decides nothing about liveness: the chosen frame is
// judged as any other.

#include <array>
#include <cstddef>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <vector>

#include "QuorvaleUnlockCore/landmarks/FaceLandmarks.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

namespace quorvale {

struct FramePickTuning {
  // How much more a frame's eyes must differ from the last analysed frame's than the candidates' closest
  // eyes do, beyond any more its nose differs than theirs usually does, for it to be taken before the newest.
  double standOut = LivenessKnobs::pickStandOut.value;
  // Patches are compared with the eye-corner distance brought down by a whole factor to this many pixels
  // or up to twice as many, and looked for within `reach` of it round where they were: a still head sways
  // less between two analyses.
  double scaledAcross = LivenessKnobs::pickScaledAcross.value;
  double reach = LivenessKnobs::pickReach.value;

  static const FramePickTuning& standard();
  friend bool operator==(const FramePickTuning&, const FramePickTuning&) = default;
};

class FramePicker {
 public:
  explicit FramePicker(const FramePickTuning& tuning = FramePickTuning::standard());

  // The analysed frame, BGR, with its mesh in its pixels; one without a full mesh leaves nothing to
  // compare with, and the newest frame is picked until the next. Kept as it is: its patches are cut
  // only once a choice asks for them.
  void analysed(const cv::Mat& image, std::span<const MeshPoint> mesh);
  void reset();
  // There is an analysed frame to compare with.
  bool ready() const;

  // How far a frame's eyes and nose differ from the last analysed frame's: one minus the normalised
  // correlation of each patch at its best shift, the eyes' the lesser of the two (a blink shuts both).
  struct Glance {
    double eyes = 0, nose = 0;
    friend bool operator==(const Glance&, const Glance&) = default;
  };
  // None without a reference or where a patch leaves the picture.
  std::optional<Glance> glance(const cv::Mat& image) const;
  // Of frames oldest first, the one to analyse: the newest unless one's eyes stand out from the others'
  // by `standOut` more than its nose does. `glances`, when given, gets each candidate's.
  std::size_t pick(std::span<const cv::Mat> candidates, std::vector<std::optional<Glance>>* glances = nullptr) const;

 private:
  struct Patch {
    cv::Rect box;                // in the frame's own pixels
    cv::Mat grey;                // scaled
    double sum = 0, spread = 0;  // of its grey levels, and of their squares less the mean's
  };
  // Cuts the patches from the analysed frame, once.
  void cutPatches() const;

  FramePickTuning tuning_;
  // The analysed frame and its mesh until its patches are cut; empty: nothing analysed, or already cut.
  mutable cv::Mat analysedImage_;
  mutable std::vector<MeshPoint> analysedMesh_;
  mutable std::optional<std::array<Patch, 3>> patches_;  // right eye, left eye, nose
  mutable int factor_ = 1;                               // the picture shrunk by this whole factor
  mutable int reachPixels_ = 0;                          // shrunk
};

}  // namespace quorvale
