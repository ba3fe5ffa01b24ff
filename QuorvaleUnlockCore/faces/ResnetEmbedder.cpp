#include "QuorvaleUnlockCore/faces/ResnetEmbedder.h"

#include <fmt/format.h>

#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"

namespace quorvale {

std::expected<std::unique_ptr<ResnetEmbedder>, FaceModelError> ResnetEmbedder::load(const ModelFolder& folder) {
  auto manifest =
      openModelResource(folder, resourceName, {expectedIdentifier, side, side, {{outputName, expectedDimension}}});
  if (!manifest) return std::unexpected(faceModelError(manifest.error()));
  auto thresholds = readMatchThresholds(folder, resourceName);
  if (!thresholds) return std::unexpected(faceModelError(thresholds.error()));
  std::unique_ptr<ResnetEmbedder> e(new ResnetEmbedder());
  e->identifier_ = manifest->identifier;
  e->dimension_ = manifest->output(outputName)->count();
  e->thresholds_ = *thresholds;
  ModelManifest only = *manifest;
  only.outputs = {*manifest->output(outputName)};
  auto model = TfjsGraphModel::load(folder.files, only);
  if (!model) return std::unexpected(faceModelError(model.error()));
  e->manifest_ = only;
  e->model_ = std::move(*model);
  return e;
}

AlignmentTemplate ResnetEmbedder::alignmentTemplate() const {
  // side and padding are constants the aligner accepts.
  return *FaceAligner::paddedChipTemplate(side, padding);
}

std::expected<std::vector<float>, FaceModelError> ResnetEmbedder::descriptor(const cv::Mat& alignedFace) {
  if (alignedFace.cols != side || alignedFace.rows != side)
    return std::unexpected(FaceModelError{
        FaceModelError::Kind::unexpectedInput,
        fmt::format("a {} \u00d7 {} face, expected {} \u00d7 {}", alignedFace.cols, alignedFace.rows, side, side)});
  cv::Mat bgr;
  if (alignedFace.type() == CV_8UC3)
    bgr = alignedFace;
  else if (alignedFace.type() == CV_8UC4)
    cv::cvtColor(alignedFace, bgr, cv::COLOR_BGRA2BGR);
  else
    return std::unexpected(FaceModelError{FaceModelError::Kind::pixelBuffer, {}});
  // Written straight into the network's input: no blob allocated per face.
  auto out = model_->predict(bgr, manifest_.input);
  if (!out) return std::unexpected(faceModelError(out.error()));
  auto values = std::move(out->at(0).values);
  if (std::int64_t(values.size()) != dimension_)
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput,
                                          fmt::format("{} values, expected {}", values.size(), dimension_)});
  return values;
}

std::expected<std::vector<float>, FaceModelError> ResnetEmbedder::embed(const cv::Mat& alignedFace) {
  auto raw = descriptor(alignedFace);
  if (!raw) return raw;
  if (!FaceEmbedding::isUsable(*raw))
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput, "not a usable vector"});
  return FaceEmbedding::normalized(*raw);
}

}  // namespace quorvale
