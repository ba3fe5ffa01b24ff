#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"

#include <fmt/format.h>

#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"

namespace quorvale {

std::expected<std::unique_ptr<FaceresEmbedder>, FaceModelError> FaceresEmbedder::load(const ModelFolder& folder) {
  auto manifest =
      openModelResource(folder, resourceName, {expectedIdentifier, side, side, {{outputName, expectedDimension}}});
  if (!manifest) return std::unexpected(faceModelError(manifest.error()));
  std::unique_ptr<FaceresEmbedder> e(new FaceresEmbedder());
  e->identifier_ = manifest->identifier;
  e->dimension_ = manifest->output(outputName)->count();
  auto mean = readCalibrationMean(folder, *manifest, std::size_t(e->dimension_));
  if (!mean) return std::unexpected(faceModelError(mean.error()));
  e->mean_ = std::move(*mean);
  auto thresholds = readMatchThresholds(folder, resourceName);
  if (!thresholds) return std::unexpected(faceModelError(thresholds.error()));
  e->thresholds_ = *thresholds;
  ModelManifest only = *manifest;
  only.outputs = {*manifest->output(outputName)};
  auto model = TfjsGraphModel::load(folder.files, only);
  if (!model) return std::unexpected(faceModelError(model.error()));
  e->manifest_ = only;
  e->model_ = std::move(*model);
  return e;
}

std::expected<std::vector<float>, FaceModelError> FaceresEmbedder::embed(const cv::Mat& alignedFace) {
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
  // The pixels go straight into the network's own input buffer.
  auto out = model_->predict(bgr, manifest_.input);
  if (!out) return std::unexpected(faceModelError(out.error()));
  return finish(out->at(0).values);
}

std::expected<std::vector<float>, FaceModelError> FaceresEmbedder::finish(const std::vector<float>& descriptor) const {
  if (std::int64_t(descriptor.size()) != dimension_)
    return std::unexpected(FaceModelError{FaceModelError::Kind::unexpectedOutput,
                                          fmt::format("{} values, expected {}", descriptor.size(), dimension_)});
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
