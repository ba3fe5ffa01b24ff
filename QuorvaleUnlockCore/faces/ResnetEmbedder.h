#pragma once
// The residual face descriptor: 150 × 150 chips cut around the mean face with a quarter of padding, 128
// values compared by cosine as they come (no centring), scaled to unit length.

#include <memory>

#include "QuorvaleUnlockCore/faces/GraphEmbedder.h"

namespace quorvale {

class ResnetEmbedder final : public GraphEmbedder {
 public:
  static constexpr const char* expectedIdentifier = "resnet-descriptor-tfjs-1";
  static constexpr const char* resourceName = "resnet-descriptor";
  static constexpr const char* outputName = "descriptor";
  static constexpr int side = 150;
  static constexpr double padding = 0.25;
  static constexpr std::int64_t expectedDimension = 128;

  static std::expected<std::unique_ptr<ResnetEmbedder>, FaceModelError> load(const ModelFolder& folder);

  int inputSide() const override { return side; }
  AlignmentTemplate alignmentTemplate() const override;
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& alignedFace) override;

  // The network's raw output for one chip (BGR or BGRA, side × side), before the unit scaling.
  std::expected<std::vector<float>, FaceModelError> descriptor(const cv::Mat& alignedFace) {
    return run(alignedFace, side);
  }

 private:
  ResnetEmbedder() = default;
};

}  // namespace quorvale
