#include "QuorvaleUnlockCore/faces/FaceMatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"

namespace quorvale {

std::optional<std::vector<float>> templateOf(const FaceIdentity& identity) {
  std::vector<std::vector<float>> embeddings;
  embeddings.reserve(identity.samples.size());
  for (const auto& sample : identity.samples) embeddings.push_back(sample.embedding);
  return FaceEmbedding::templateOf(embeddings);
}

float FaceMatcher::clampedThreshold(float threshold, const MatchThresholds& model) { return model.clamped(threshold); }

std::vector<ScoredIdentity> FaceMatcher::score(const std::vector<float>& embedding,
                                               const std::vector<FaceIdentity>& identities,
                                               const std::string& modelIdentifier) {
  std::vector<ScoredIdentity> scored;
  if (!FaceEmbedding::isUsable(embedding)) return scored;
  for (const auto& identity : identities) {
    if (identity.modelIdentifier != modelIdentifier) continue;
    if (identity.dimension != static_cast<std::int64_t>(embedding.size())) continue;
    const auto tmpl = templateOf(identity);
    if (!tmpl) continue;
    ScoredIdentity entry{identity, FaceEmbedding::cosine(embedding, *tmpl), 0};
    bool first = true;
    for (const auto& sample : identity.samples) {
      const float similarity =
          sample.embedding.size() == embedding.size() ? FaceEmbedding::cosine(embedding, sample.embedding) : 0.0F;
      if (first || similarity > entry.bestSampleSimilarity) entry.bestSampleSimilarity = similarity;
      first = false;
    }
    scored.push_back(std::move(entry));
  }
  // A similarity that overflowed to not-a-number ranks last, so the ordering stays well defined.
  const auto key = [](float s) { return std::isnan(s) ? -std::numeric_limits<float>::infinity() : s; };
  std::stable_sort(scored.begin(), scored.end(), [&](const ScoredIdentity& a, const ScoredIdentity& b) {
    return key(a.templateSimilarity) > key(b.templateSimilarity);
  });
  return scored;
}

std::optional<ScoredIdentity> FaceMatcher::match(const std::vector<float>& embedding,
                                                 const std::vector<FaceIdentity>& identities,
                                                 const std::string& modelIdentifier, float threshold,
                                                 const MatchThresholds& model) {
  const float t = clampedThreshold(threshold, model);
  std::vector<FaceIdentity> enabled;
  for (const auto& identity : identities) {
    if (identity.isEnabled) enabled.push_back(identity);
  }
  auto scored = score(embedding, enabled, modelIdentifier);
  if (scored.empty()) return std::nullopt;
  auto& top = scored.front();
  if (top.templateSimilarity >= t && top.bestSampleSimilarity >= t) return std::move(top);
  return std::nullopt;
}

std::optional<ScoredIdentity> FaceMatcher::match(const std::vector<float>& embedding,
                                                 const std::vector<FaceIdentity>& identities,
                                                 const std::string& modelIdentifier, const MatchThresholds& model,
                                                 MatchStrictness strictness) {
  return match(embedding, identities, modelIdentifier, model.threshold(strictness), model);
}

}  // namespace quorvale
