#pragma once
// The default face descriptor: MobileFaceNet (a TensorFlow Lite network) on 112 × 112 RGB chips cut to
// the five-point template it was trained with, values (x − 127.5) / 128, 192 values scaled to unit length.

#include <memory>

#include "QuorvaleUnlockCore/faces/GraphEmbedder.h"

namespace quorvale {

class MobileFaceNetEmbedder final : public GraphEmbedder {
 public:
  static constexpr const char* expectedIdentifier = "mobilefacenet-tflite-1";
  static constexpr const char* resourceName = "mobilefacenet";
  static constexpr const char* outputName = "embedding";
  static constexpr int side = 112;
  static constexpr std::int64_t expectedDimension = 192;

  static std::expected<std::unique_ptr<MobileFaceNetEmbedder>, FaceModelError> load(const ModelFolder& folder);

  int inputSide() const override { return side; }
  AlignmentTemplate alignmentTemplate() const override;
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& alignedFace) override;

  // The network's raw output for one chip (BGR or BGRA, side × side), before the unit scaling.
  std::expected<std::vector<float>, FaceModelError> descriptor(const cv::Mat& alignedFace) {
    return run(alignedFace, side);
  }

 private:
  MobileFaceNetEmbedder() = default;
};

}  // namespace quorvale
