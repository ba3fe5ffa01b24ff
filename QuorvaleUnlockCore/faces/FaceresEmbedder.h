#pragma once
// The face-embedding model: a MobileNet face descriptor (224 × 224 pictures, 1024 values) centred by
// the calibration mean that ships with it, then scaled to unit length.

#include <memory>

#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

class FaceresEmbedder final : public FaceEmbedder {
 public:
  static constexpr const char* expectedIdentifier = "faceres-tfjs-1";
  static constexpr const char* resourceName = "faceres";
  static constexpr const char* outputName = "embedding";
  static constexpr int side = 224;
  static constexpr std::int64_t expectedDimension = 1024;

  static std::expected<std::unique_ptr<FaceresEmbedder>, FaceModelError> load(const ModelFolder& folder);

  std::string modelIdentifier() const override { return identifier_; }
  std::int64_t dimension() const override { return dimension_; }
  int inputSide() const override { return side; }
  const MatchThresholds& matchThresholds() const override { return thresholds_; }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& alignedFace) override;

  // The model's output for one prepared blob, checked and centred (the embedder's last steps).
  std::expected<std::vector<float>, FaceModelError> finish(const std::vector<float>& descriptor) const;

 private:
  FaceresEmbedder() = default;
  std::string identifier_;
  std::int64_t dimension_ = 0;
  ModelManifest manifest_;
  std::vector<float> mean_;
  MatchThresholds thresholds_;
  std::unique_ptr<TfjsGraphModel> model_;
};

}  // namespace quorvale
