#include "QuorvaleUnlockCore/faces/ResnetEmbedder.h"

namespace quorvale {

std::expected<std::unique_ptr<ResnetEmbedder>, FaceModelError> ResnetEmbedder::load(const ModelFolder& folder) {
  const Resource resource{resourceName, expectedIdentifier, outputName, side, expectedDimension};
  std::unique_ptr<ResnetEmbedder> e(new ResnetEmbedder());
  auto manifest = e->openResource(folder, resource);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto failed = e->build(folder, resource, *manifest)) return std::unexpected(*failed);
  return e;
}

AlignmentTemplate ResnetEmbedder::alignmentTemplate() const {
  // side and padding are constants the aligner accepts.
  return *FaceAligner::paddedChipTemplate(side, padding);
}

std::expected<std::vector<float>, FaceModelError> ResnetEmbedder::embed(const cv::Mat& alignedFace) {
  auto raw = descriptor(alignedFace);
  if (!raw) return raw;
  if (!FaceEmbedding::isUsable(*raw))
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput, "not a usable vector"});
  return FaceEmbedding::normalized(*raw);
}

}  // namespace quorvale
