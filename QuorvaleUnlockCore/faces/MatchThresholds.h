#pragma once
// How close a fresh embedding must come to a saved face: the user's strictness, and each model's own
// thresholds for it with the range any threshold is held in, read from the model's manifest.

#include <array>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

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

// One model's cosine-similarity thresholds. They mean something only for the embeddings of the model
// they were measured on, so they travel with it.
struct MatchThresholds {
  float relaxed = 0;
  float standard = 0;
  float strict = 0;
  float minimum = 0;  // no threshold below or above these is ever used
  float maximum = 0;

  float threshold(MatchStrictness strictness) const;
  // Non-finite becomes the standard threshold; the rest is held between the minimum and the maximum.
  float clamped(float threshold) const;

  friend bool operator==(const MatchThresholds&, const MatchThresholds&) = default;
};

// A manifest's "matching" object: {"relaxed", "standard", "strict", "minimum", "maximum"}, finite
// numbers with -1 ≤ minimum ≤ relaxed ≤ standard ≤ strict ≤ maximum ≤ 1. Anything else gives a sentence.
std::expected<MatchThresholds, std::string> matchThresholdsFromJson(const nlohmann::json& matching);
// The "matching" object of the resource's manifest (`<name>.manifest.json`); a missing or unsound
// one is a wrong model.
std::expected<MatchThresholds, ModelError> readMatchThresholds(const ModelFolder& folder, const std::string& name);

}  // namespace quorvale
