#pragma once
// The real-face judge: two small anti-spoof networks, each looking at its own crop of the frame around
// the face box (2.7 × and 4.0 × the box, 80 × 80), behind AntiSpoofScoring; and the crop geometry.

#include <array>
#include <memory>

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

class MiniFASNet final : public AntiSpoofScoring {
 public:
  static constexpr const char* identifier = "minifasnet-2020jul-onnx-1";
  static constexpr int side = 80;
  static constexpr int classCount = 3;
  // The output class that means a live face; the other two are kinds of attack.
  static constexpr int liveIndex = 1;
  static constexpr double scale27 = 2.7;
  static constexpr double scale40 = 4.0;

  struct Network {
    const char* resource;    // <resource>.manifest.json
    const char* identifier;  // what that manifest must say
  };
  static constexpr std::array<Network, 2> networks{
      {{"minifasnet-v2", "minifasnet-v2-2.7-onnx-1"}, {"minifasnet-v1se", "minifasnet-v1se-4.0-onnx-1"}}};

  // The networks are read from the manifests' folder (they ship with the manifests), checked against
  // their digests, and tried once on a blank crop so that a foreign graph fails here, not mid-look.
  static std::expected<std::unique_ptr<MiniFASNet>, RealFaceModelError> load(const ModelFolder& folder);

  std::string modelIdentifier() const override { return identifier; }
  // Both crops, both networks: `live` is the mean of the two live-face probabilities.
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels& pixels, const Rect& face) override;
  // The two networks on two ready crops (side × side × 4 bytes, blue, green, red, alpha): each one's
  // class probabilities.
  std::expected<std::array<std::array<float, classCount>, 2>, RealFaceModelError> predict(
      const std::vector<std::uint8_t>& crop27, const std::vector<std::uint8_t>& crop40);

 private:
  MiniFASNet() = default;
  std::array<std::unique_ptr<TfjsGraphModel>, 2> nets_;
};

}  // namespace quorvale
