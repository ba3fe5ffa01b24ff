#include "QuorvaleUnlockCore/faces/GraphEmbedder.h"

#include <fmt/format.h>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"

namespace quorvale {

std::expected<ModelManifest, FaceModelError> GraphEmbedder::openResource(const ModelFolder& folder,
                                                                         const Resource& resource) {
  auto manifest =
      openModelResource(folder, resource.name,
                        {resource.identifier, resource.side, resource.side, {{resource.output, resource.dimension}}});
  if (!manifest) return std::unexpected(faceModelError(manifest.error()));
  identifier_ = manifest->identifier;
  // The resource was opened only with that output of exactly `resource.dimension` values.
  dimension_ = manifest->output(resource.output)->count().value_or(0);
  return std::move(*manifest);
}

std::optional<FaceModelError> GraphEmbedder::build(const ModelFolder& folder, const Resource& resource,
                                                   const ModelManifest& manifest) {
  auto thresholds = readMatchThresholds(folder, resource.name);
  if (!thresholds) return faceModelError(thresholds.error());
  thresholds_ = *thresholds;
  ModelManifest only = manifest;
  only.outputs = {*manifest.output(resource.output)};
  auto model = TfjsGraphModel::load(folder.files, only);
  if (!model) return faceModelError(model.error());
  manifest_ = std::move(only);
  model_ = std::move(*model);
  return std::nullopt;
}

std::expected<std::vector<float>, FaceModelError> GraphEmbedder::run(const cv::Mat& alignedFace, int side) {
  if (alignedFace.cols != side || alignedFace.rows != side)
    return std::unexpected(FaceModelError{
        FaceModelError::Kind::unexpectedInput,
        fmt::format("a {} \u00d7 {} face, expected {} \u00d7 {}", alignedFace.cols, alignedFace.rows, side, side)});
  if (alignedFace.type() != CV_8UC3 && alignedFace.type() != CV_8UC4)
    return std::unexpected(FaceModelError{FaceModelError::Kind::pixelBuffer, {}});
  // The pixels go straight into the network's own input buffer (a fourth byte is skipped): nothing is
  // allocated per face.
  auto out = model_->predict(alignedFace, manifest_.input);
  if (!out) return std::unexpected(faceModelError(out.error()));
  auto values = std::move(out->at(0).values);
  if (std::int64_t(values.size()) != dimension_)
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput,
                                          fmt::format("{} values, expected {}", values.size(), dimension_)});
  return values;
}

}  // namespace quorvale
