#pragma once
// The face-embedding model: a MobileNet face descriptor (224 × 224 pictures, 1024 values) centred by
// the calibration mean that ships with it, then scaled to unit length.

#include <memory>

#include "QuorvaleUnlockCore/faces/GraphEmbedder.h"

namespace quorvale {

class FaceresEmbedder final : public GraphEmbedder {
 public:
  static constexpr const char* expectedIdentifier = "faceres-tfjs-1";
  static constexpr const char* resourceName = "faceres";
  static constexpr const char* outputName = "embedding";
  static constexpr int side = 224;
  static constexpr std::int64_t expectedDimension = 1024;

  static std::expected<std::unique_ptr<FaceresEmbedder>, FaceModelError> load(const ModelFolder& folder);

  int inputSide() const override { return side; }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& alignedFace) override;

  // The model's output for one prepared blob, checked and centred (the embedder's last steps).
  std::expected<std::vector<float>, FaceModelError> finish(const std::vector<float>& descriptor) const;

 private:
  FaceresEmbedder() = default;
  std::vector<float> mean_;
};

}  // namespace quorvale
