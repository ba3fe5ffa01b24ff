#pragma once
// One look judged through the engine's own per-frame step (detector, mesh, aligner, embedder, anti-spoof
// pair, point tracking) and liveness analyzer, on frames given with their capture times, one analysed
// frame at a time and in order, like the scanner does, without its threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"
#include "tools/attack/AttackSequence.h"

namespace quorvale::test {

// A frame the camera gave that the analysis passed over.
struct PassedFrame {
  cv::Mat image;
  double time = 0;
};

struct LookFrame {
  cv::Mat image;    // any size: scaled like a camera frame
  double time = 0;  // seconds from the look's start
  // The camera's frames since the previous one, oldest first: the scanner may analyse one of them
  // instead (`FramePicker`).
  std::vector<PassedFrame> passed;
};

struct LookOutcome {
  LivenessDecision decision = LivenessDecision::initial();
  std::optional<double> decidedAt;  // seconds from the first analysed frame; none when undecided
  bool everConfirmed = false;
  bool everDenied = false;
  int analysedFrames = 0;
  int framesWithFace = 0;
  std::optional<LivenessCue> deniedBy;
  // What the confirmation rested on: the newest analysis of the shape evidence before it ("eyes 0.045",
  // "head's depth in 3 of 5 pairs"), how far the face moved as a whole then, and the real-face mean.
  std::string confirmedBy;
  std::string trace;  // one line per analysed frame
};

struct LookModels {
  RecognitionModels recognition;
  std::shared_ptr<AntiSpoofScoring> antiSpoof;
  // None, with the reason, when the model files are missing.
  static std::optional<LookModels> load(std::string* why);
};

// Runs frames until the decision is confirmed or denied or the look's `duration` is over; with
// `wholeLook`, on to the end, the outcome keeping the first decision and its time.
LookOutcome judgeLook(const LookModels& models, const std::function<std::optional<LookFrame>()>& nextFrame,
                      double duration, LivenessMode mode = LivenessMode::standard, bool wholeLook = false);
// The same frames judged in each mode at once (the per-frame step runs once); one outcome per mode.
std::vector<LookOutcome> judgeLookModes(const LookModels& models,
                                        const std::function<std::optional<LookFrame>()>& nextFrame, double duration,
                                        const std::vector<LivenessMode>& modes, bool wholeLook = false);

// Frames of a video file, taking one frame every `spacing` seconds of the clip, each with the clip's
// frames passed over since the one before; none when the file cannot be opened.
std::function<std::optional<LookFrame>()> clipFrames(const std::filesystem::path& path, double spacing);
// `count` frames drawn on demand at `framesPerSecond`, one every `spacing` seconds with those passed over.
std::function<std::optional<LookFrame>()> drawnFrames(std::function<cv::Mat(int index)> draw, int count,
                                                      double framesPerSecond, double spacing);

std::string describe(const LivenessDecision& decision);

// Soft, even light: less contrast about the picture's mean, darker, and soft, as a dim room and a cheap
// lens give.
struct SoftLight {
  double contrast = 0.4;
  double brightness = 0.55;
  double blur = 1.5;   // pixels of a 640-wide frame
  double noise = 6;    // grey levels of sensor noise
  double scale = 0.3;  // a low-resolution sensor: drawn this small, then enlarged
};
// The picture as that light gives it; its grain seeded by the picture itself, so a run is repeatable.
cv::Mat soften(const cv::Mat& image, const SoftLight& light = {});
// Sensor grain of `grain` grey levels, seeded; the picture as it is for none.
cv::Mat addGrain(const cv::Mat& image, double grain, std::uint64_t seed);

// The face the engine's detector takes as the picture's main one, with its mesh.
std::optional<DetectedFace> primaryFaceIn(const LookModels& models, const cv::Mat& image);
// Its eye centres and the middle of its lips, where an attack warps a photo or cuts its holes.
std::optional<attack::FacePoints> featurePointsOf(const DetectedFace& face);

}  // namespace quorvale::test
