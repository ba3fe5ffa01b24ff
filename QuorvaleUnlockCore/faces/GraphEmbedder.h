#pragma once
// What the graph embedders share: the resource's identity and thresholds, the graph built for the one
// output they read, and one aligned chip run through it.

#include <memory>
#include <optional>

#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

class GraphEmbedder : public FaceEmbedder {
 public:
  std::string modelIdentifier() const override { return identifier_; }
  std::int64_t dimension() const override { return dimension_; }
  const MatchThresholds& matchThresholds() const override { return thresholds_; }

 protected:
  struct Resource {
    const char* name;
    const char* identifier;
    const char* output;
    int side;
    std::int64_t dimension;
  };

  // The resource's manifest checked against what the embedder expects; keeps its identity.
  std::expected<ModelManifest, FaceModelError> openResource(const ModelFolder& folder, const Resource& resource);
  // The resource's thresholds, then the graph for its one output.
  std::optional<FaceModelError> build(const ModelFolder& folder, const Resource& resource,
                                      const ModelManifest& manifest);
  // The network's raw output for one chip (BGR or BGRA, side × side), its length checked.
  std::expected<std::vector<float>, FaceModelError> run(const cv::Mat& alignedFace, int side);

 private:
  std::string identifier_;
  std::int64_t dimension_ = 0;
  ModelManifest manifest_;
  MatchThresholds thresholds_;
  std::unique_ptr<TfjsGraphModel> model_;
};

}  // namespace quorvale
