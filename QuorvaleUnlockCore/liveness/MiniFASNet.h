#pragma once
// The real-face judge: two small anti-spoof networks, each looking at its own crop of the frame around
// the face box (2.7 × and 4.0 × the box, 80 × 80), behind AntiSpoofScoring; and the crop geometry.

#include <array>
#include <memory>
#include <span>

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
// Bilinear reads the 2 × 2 source pixels nearest each crop pixel, as the networks' training did; area
// averages every source pixel under it, which a camera's grain does not survive.
enum class Resampling { bilinear, area };
// The region resampled to side × side pixels of 4 bytes (blue, green, red, 255).
std::optional<std::vector<std::uint8_t>> crop(const RGBPixels& pixels, const Rect& face, double scale, int side,
                                              Resampling resampling = Resampling::bilinear);

// What a crop's own pixels say about how it was taken, in grey levels: the mean, the spread with the
// noise taken out, and the noise (estimated from second differences, which smooth shading barely reaches).
struct Quality {
  double brightness = 0;
  double contrast = 0;
  double noise = 0;
  friend bool operator==(const Quality&, const Quality&) = default;
};
// Of a crop as `crop` makes it (side × side × 4 bytes), or of a part of it at least 3 × 3 (inclusive
// crop pixels); none for any other size.
std::optional<Quality> quality(std::span<const std::uint8_t> crop, int side,
                               const std::optional<Region>& part = std::nullopt);
// Where the face box lies in the crop `crop` makes (inclusive crop pixels); none when that is under 3 × 3.
std::optional<Region> facePart(const Rect& face, int width, int height, double scale, int side);
// What the networks were trained on: crops whose face is flatter than `flatContrast` lie outside it, and
// are brought so that the face has `contrast` about a mean of `brightness`.
struct Domain {
  double flatContrast = 0;
  double contrast = 0;
  double brightness = 0;
  static Domain standard();
};
// The crop's grey levels mapped straight, one gain and offset for all three colours, so that its mean
// and spread are `brightness` and `contrast` (a flat crop is only moved); alpha stays.
void expose(std::vector<std::uint8_t>& crop, const Quality& measured, double brightness, double contrast);
// A crop as the networks want it: made as their training made it, or, when the face in it comes out
// flatter than the domain (soft light, a dim room), averaged and exposed into it. `outside` says which.
struct Prepared {
  std::vector<std::uint8_t> bytes;
  bool outside = false;
};
std::optional<Prepared> prepared(const RGBPixels& pixels, const Rect& face, double scale, int side,
                                 const Domain& domain = Domain::standard());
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
  // Both crops (`prepared`), both networks: `live` is the mean of the two live-face probabilities.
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
