#include "QuorvaleUnlockCore/faces/MobileFaceNetEmbedder.h"

namespace quorvale {

std::expected<std::unique_ptr<MobileFaceNetEmbedder>, FaceModelError> MobileFaceNetEmbedder::load(
    const ModelFolder& folder) {
  const Resource resource{resourceName, expectedIdentifier, outputName, side, expectedDimension};
  std::unique_ptr<MobileFaceNetEmbedder> e(new MobileFaceNetEmbedder());
  auto manifest = e->openResource(folder, resource);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto failed = e->build(folder, resource, *manifest)) return std::unexpected(*failed);
  return e;
}

AlignmentTemplate MobileFaceNetEmbedder::alignmentTemplate() const {
  // The training crops were cut to the template in pixel indices; ours are continuous coordinates, in
  // which a pixel's centre lies half a pixel further on.
  AlignmentTemplate t = FaceAligner::referenceTemplateAt(side);
  for (auto& p : t.points) p = {p.x + 0.5, p.y + 0.5};
  return t;
}

std::expected<std::vector<float>, FaceModelError> MobileFaceNetEmbedder::embed(const cv::Mat& alignedFace) {
  auto raw = descriptor(alignedFace);
  if (!raw) return raw;
  if (!FaceEmbedding::isUsable(*raw))
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput, "not a usable vector"});
  return FaceEmbedding::normalized(*raw);
}

}  // namespace quorvale
