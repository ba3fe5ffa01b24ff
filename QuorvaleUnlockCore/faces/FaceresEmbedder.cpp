#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"

#include <fmt/format.h>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"

namespace quorvale {

std::expected<std::unique_ptr<FaceresEmbedder>, FaceModelError> FaceresEmbedder::load(const ModelFolder& folder) {
  const Resource resource{resourceName, expectedIdentifier, outputName, side, expectedDimension};
  std::unique_ptr<FaceresEmbedder> e(new FaceresEmbedder());
  auto manifest = e->openResource(folder, resource);
  if (!manifest) return std::unexpected(manifest.error());
  auto mean = readCalibrationMean(folder, *manifest, std::size_t(e->dimension()));
  if (!mean) return std::unexpected(faceModelError(mean.error()));
  e->mean_ = std::move(*mean);
  if (auto failed = e->build(folder, resource, *manifest)) return std::unexpected(*failed);
  return e;
}

std::expected<std::vector<float>, FaceModelError> FaceresEmbedder::embed(const cv::Mat& alignedFace) {
  auto out = run(alignedFace, side);
  if (!out) return out;
  return finish(*out);
}

std::expected<std::vector<float>, FaceModelError> FaceresEmbedder::finish(const std::vector<float>& descriptor) const {
  if (std::int64_t(descriptor.size()) != dimension())
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput,
                                          fmt::format("{} values, expected {}", descriptor.size(), dimension())});
  if (!FaceEmbedding::isUsable(descriptor))
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput, "not a usable vector"});
  // Raw descriptors are all non-negative; centring them on the calibration mean spreads different
  // people around zero similarity.
  std::vector<float> centred(descriptor.size());
  for (std::size_t i = 0; i < descriptor.size(); ++i) centred[i] = descriptor[i] - mean_[i];
  if (!FaceEmbedding::isUsable(centred))
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput, "not a usable vector"});
  return FaceEmbedding::normalized(centred);
}

}  // namespace quorvale
