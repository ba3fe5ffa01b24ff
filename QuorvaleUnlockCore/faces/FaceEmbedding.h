#pragma once
// Vector rules shared by the embedder and the matcher, and the embedder's interface.
// Sums accumulate in 32-bit floats in index order, so results match across implementations.

#include <cstdint>
#include <expected>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/MatchThresholds.h"

namespace quorvale {

namespace FaceEmbedding {
bool isUsable(const std::vector<float>& v);
std::vector<float> normalized(const std::vector<float>& v);
float cosine(const std::vector<float>& a, const std::vector<float>& b);
std::optional<std::vector<float>> templateOf(const std::vector<std::vector<float>>& vectors);
}  // namespace FaceEmbedding

struct FaceModelError {
  enum class Kind { notFound, loadFailed, wrongModel, unexpectedInput, unexpectedOutput, pixelBuffer };
  Kind kind = Kind::loadFailed;
  std::string detail;

  std::string message() const;
  friend bool operator==(const FaceModelError&, const FaceModelError&) = default;
};

class FaceEmbedder {
 public:
  virtual ~FaceEmbedder() = default;
  virtual std::string modelIdentifier() const = 0;
  virtual std::int64_t dimension() const = 0;
  // The side of the square aligned picture the model takes.
  virtual int inputSide() const = 0;
  // Where the aligner puts the five points in that picture: the template the network was trained with.
  virtual AlignmentTemplate alignmentTemplate() const { return FaceAligner::referenceTemplateAt(inputSide()); }
  // The thresholds measured for this model's embeddings.
  virtual const MatchThresholds& matchThresholds() const = 0;
  // One aligned face picture (BGR, inputSide × inputSide) to one unit-length embedding.
  virtual std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& alignedFace) = 0;
};

}  // namespace quorvale
