#pragma once
// Scores one fresh embedding against the saved identities and picks the match under a threshold.
// Pure functions on values; templates are recomputed on every call, nothing is cached.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleUnlockCore/faces/FaceIdentity.h"

namespace quorvale {

// How close a face must be; the engine setting stores the raw value.
enum class MatchStrictness { relaxed, standard, strict };

namespace MatchStrictnesses {
inline constexpr std::array<MatchStrictness, 3> allCases{MatchStrictness::relaxed, MatchStrictness::standard,
                                                         MatchStrictness::strict};
}

std::string_view rawValue(MatchStrictness strictness);
// Exactly "relaxed", "standard" or "strict"; any other text gives none.
std::optional<MatchStrictness> matchStrictnessFromRaw(std::string_view raw);
std::string_view title(MatchStrictness strictness);
float threshold(MatchStrictness strictness);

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
inline constexpr float minimumThreshold = 0.43F;
inline constexpr float maximumThreshold = 0.8F;
inline constexpr float fallbackThreshold = 0.5F;

// Non-finite becomes the fallback; the rest is held between the minimum and the maximum.
float clampedThreshold(float threshold);

// Identities of this model and dimension with a template, ranked by template similarity,
// highest first; ties keep the given order. Does not look at isEnabled.
std::vector<ScoredIdentity> score(const std::vector<float>& embedding, const std::vector<FaceIdentity>& identities,
                                  const std::string& modelIdentifier);

// The top-ranked enabled identity when both its similarities reach the clamped threshold;
// a top entry that fails gives none, whatever the others score.
std::optional<ScoredIdentity> match(const std::vector<float>& embedding, const std::vector<FaceIdentity>& identities,
                                    const std::string& modelIdentifier, float threshold);
}  // namespace FaceMatcher

}  // namespace quorvale
