#pragma once
// Scores one fresh embedding against the saved identities and picks the match under a threshold.
// Pure functions on values; templates are recomputed on every call, nothing is cached.

#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/faces/MatchThresholds.h"

namespace quorvale {

// The identity's template: the normalised mean of its samples of the first sample's length;
// none when it has no samples or the first is empty.
std::optional<std::vector<float>> templateOf(const FaceIdentity& identity);

struct ScoredIdentity {
  FaceIdentity identity;
  float templateSimilarity = 0;
  float bestSampleSimilarity = 0;

  friend bool operator==(const ScoredIdentity&, const ScoredIdentity&) = default;
};

namespace FaceMatcher {

// Non-finite becomes the model's standard threshold; the rest is held in the model's range.
float clampedThreshold(float threshold, const MatchThresholds& model);

// Identities of this model and dimension with a template, ranked by template similarity,
// highest first; ties keep the given order. Does not look at isEnabled.
std::vector<ScoredIdentity> score(const std::vector<float>& embedding, const std::vector<FaceIdentity>& identities,
                                  const std::string& modelIdentifier);

// The top-ranked enabled identity when both its similarities reach the threshold, clamped to the
// model's range; a top entry that fails gives none, whatever the others score.
std::optional<ScoredIdentity> match(const std::vector<float>& embedding, const std::vector<FaceIdentity>& identities,
                                    const std::string& modelIdentifier, float threshold, const MatchThresholds& model);
// The same at the model's threshold for the strictness.
std::optional<ScoredIdentity> match(const std::vector<float>& embedding, const std::vector<FaceIdentity>& identities,
                                    const std::string& modelIdentifier, const MatchThresholds& model,
                                    MatchStrictness strictness);
}  // namespace FaceMatcher

}  // namespace quorvale
