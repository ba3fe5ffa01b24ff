#pragma once
// The real-face judge: a small two-class network (32 × 32 face crops) behind AntiSpoofScoring, with
// the crop geometry shared by any crop side and scale.

#include <memory>
#include <mutex>

#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

namespace AntiSpoofCrop {
// Inclusive pixel edges of one crop.
struct Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Region&, const Region&) = default;
};
// The face box grown by `scale` about its centre (less when the image is too small), shifted into
// the image; none for an empty box or an image under 2 pixels either way.
std::optional<Region> region(const Rect& face, int width, int height, double scale);
// The region resampled bilinearly to side × side pixels of 4 bytes (blue, green, red, 255).
std::optional<std::vector<std::uint8_t>> crop(const RGBPixels& pixels, const Rect& face, double scale, int side);
}  // namespace AntiSpoofCrop

class LivenessNetScorer final : public AntiSpoofScoring {
 public:
  static constexpr const char* expectedIdentifier = "liveness-tfjs-1";
  static constexpr const char* resourceName = "liveness";
  static constexpr const char* outputName = "probabilities";
  static constexpr int side = 32;
  static constexpr int classCount = 2;
  // The network's framing of a face: the detector's box itself. Measured on the face photographs, real
  // faces are judged live most consistently at this framing (wider crops bring in background).
  static constexpr double cropScale = 1.0;
  // The output that means a live face: the first; the photographs of real faces all put it above 0.9
  // (see the scorer's test).
  static constexpr int liveIndex = 0;

  static std::expected<std::unique_ptr<LivenessNetScorer>, RealFaceModelError> load(const ModelFolder& folder);

  std::string modelIdentifier() const override { return identifier_; }
  // One crop, one judgement: `live`, `live27` and `live40` all carry it (the network sees one framing).
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels& pixels, const Rect& face) override;
  // The live-face probability of one ready crop (side × side × 4 bytes, blue, green, red, alpha).
  std::expected<float, RealFaceModelError> predict(const std::vector<std::uint8_t>& crop);
  // Both class probabilities of one ready crop.
  std::expected<std::vector<float>, RealFaceModelError> probabilities(const std::vector<std::uint8_t>& crop);

 private:
  LivenessNetScorer() = default;
  std::string identifier_;
  ModelManifest manifest_;
  std::unique_ptr<TfjsGraphModel> model_;
  std::mutex lock_;
};

}  // namespace quorvale
