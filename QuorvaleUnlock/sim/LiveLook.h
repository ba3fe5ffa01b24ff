#pragma once
// A look through the real pipeline: photos of one person enrolled through the real detector,
// aligner and embedder into a sealed face store, then the camera (a folder of images or a
// video) looked at by the real scanner and coordinator, with a pretend lock screen and typist.

#include <filesystem>
#include <optional>
#include <ostream>

#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"

namespace quorvale {

struct LiveLookOptions {
  // A folder of photos, or a video whose first seconds give the photos.
  std::optional<std::filesystem::path> enrolFolder;
  std::filesystem::path camera;
  // The camera's frame rate; none: a video's own rate, or 10 for a folder.
  std::optional<double> framesPerSecond;
  // How fast the clock, the timers and the recording run against real time (below 1, slow motion).
  double timeScale = 1.0;
  LivenessMode livenessMode = LivenessMode::standard;
};

// Returns 0 when the look ran to its end, 1 when something could not be set up.
int runLiveLook(std::ostream& out, const LiveLookOptions& options);

}  // namespace quorvale
