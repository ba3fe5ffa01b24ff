#include "QuorvaleUnlockCore/faces/MatchThresholds.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace quorvale {

std::string_view rawValue(MatchStrictness strictness) {
  switch (strictness) {
    case MatchStrictness::relaxed:
      return "relaxed";
    case MatchStrictness::standard:
      return "standard";
    case MatchStrictness::strict:
      return "strict";
  }
  return "standard";
}

std::optional<MatchStrictness> matchStrictnessFromRaw(std::string_view raw) {
  for (MatchStrictness s : MatchStrictnesses::allCases) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view title(MatchStrictness strictness) {
  switch (strictness) {
    case MatchStrictness::relaxed:
      return "Relaxed";
    case MatchStrictness::standard:
      return "Standard";
    case MatchStrictness::strict:
      return "Strict";
  }
  return "Standard";
}

float MatchThresholds::threshold(MatchStrictness strictness) const {
  switch (strictness) {
    case MatchStrictness::relaxed:
      return relaxed;
    case MatchStrictness::standard:
      return standard;
    case MatchStrictness::strict:
      return strict;
  }
  return standard;
}

float MatchThresholds::clamped(float threshold) const {
  if (!std::isfinite(threshold)) return standard;
  if (threshold < minimum) threshold = minimum;
  if (threshold > maximum) threshold = maximum;
  return threshold;
}

std::expected<MatchThresholds, std::string> matchThresholdsFromJson(const nlohmann::json& matching) {
  if (!matching.is_object()) return std::unexpected("the matching thresholds aren\u2019t an object");
  MatchThresholds t;
  const std::pair<const char*, float*> fields[] = {{"minimum", &t.minimum},
                                                   {"relaxed", &t.relaxed},
                                                   {"standard", &t.standard},
                                                   {"strict", &t.strict},
                                                   {"maximum", &t.maximum}};
  float previous = -1;
  for (const auto& [key, value] : fields) {
    const auto it = matching.find(key);
    if (it == matching.end() || !it->is_number())
      return std::unexpected(fmt::format("the matching thresholds have no number \u201c{}\u201d", key));
    *value = it->get<float>();
    if (!std::isfinite(*value) || *value < previous || *value > 1)
      return std::unexpected(fmt::format("the matching threshold \u201c{}\u201d is out of order", key));
    previous = *value;
  }
  return t;
}

std::expected<MatchThresholds, ModelError> readMatchThresholds(const ModelFolder& folder, const std::string& name) {
  const auto path = folder.manifests / (name + ".manifest.json");
  auto bytes = readModelFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("matching"))
    return std::unexpected(ModelError{ModelError::Kind::wrongModel,
                                      fmt::format("{} has no matching thresholds", path.filename().string())});
  auto t = matchThresholdsFromJson(json["matching"]);
  if (!t)
    return std::unexpected(
        ModelError{ModelError::Kind::wrongModel, fmt::format("{}: {}", path.filename().string(), t.error())});
  return *t;
}

}  // namespace quorvale
