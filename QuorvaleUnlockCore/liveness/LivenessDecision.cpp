#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"

#include <algorithm>
#include <cctype>

namespace quorvale {

namespace {

struct CueInfo {
  LivenessCue cue;
  std::string_view raw;
  std::string_view title;
  LivenessCueRole role;
  std::string_view detail;
  std::string_view denial;
};

constexpr std::array<CueInfo, 6> kCues{{
    {LivenessCue::realFace, "realFace", "Real-face model", LivenessCueRole::model,
     "The liveness network\u2019s judgement, frame by frame: whether the face looks like a live one.",
     "The real-face model didn\u2019t see a live face."},
    {LivenessCue::planar, "planar", "Flat motion", LivenessCueRole::deny,
     "The face moved as one flat plane, as a photo or a screen does, not as a head with a nose in front.",
     "The face moved as one flat picture does."},
    {LivenessCue::moire, "moire", "Screen pattern", LivenessCueRole::deny,
     "A fine regular pattern in the skin: a screen\u2019s pixels seen by the camera.",
     "A screen\u2019s pixel pattern showed in the face."},
    {LivenessCue::glossGlare, "glossGlare", "Glare", LivenessCueRole::deny,
     "One large flat highlight: glass or a screen, not skin\u2019s small scattered shine.",
     "Glare like a screen\u2019s: this looks like a photo on a display."},
    {LivenessCue::deviceDetected, "deviceDetected", "Device frame", LivenessCueRole::deny,
     "A phone- or tablet-shaped rectangle around the face.",
     "A device\u2019s frame around the face: this looks like a photo or a screen."},
    {LivenessCue::headTurn, "headTurn", "Head turn", LivenessCueRole::confirm,
     "The head turned a little, and the nose moved against the cheeks as only a head\u2019s does.",
     "This didn\u2019t look like a real face."},
}};

const CueInfo& info(LivenessCue cue) { return kCues[static_cast<std::size_t>(cue)]; }

}  // namespace

std::string_view rawValue(LivenessCue cue) { return info(cue).raw; }
std::string_view title(LivenessCue cue) { return info(cue).title; }
std::string_view detail(LivenessCue cue) { return info(cue).detail; }
LivenessCueRole role(LivenessCue cue) { return info(cue).role; }

std::string_view rawValue(LivenessMode mode) { return mode == LivenessMode::strict ? "strict" : "standard"; }
std::string_view title(LivenessMode mode) { return mode == LivenessMode::strict ? "Strict" : "Standard"; }

LivenessMode livenessModeFromStored(const std::optional<std::string>& stored) {
  if (!stored) return LivenessMode::standard;
  std::string lower = *stored;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "strict" || lower == "heavy" ? LivenessMode::strict : LivenessMode::standard;
}

std::string_view rawValue(LivenessPrompt) { return "turnHead"; }
std::string_view text(LivenessPrompt) { return "Turn your head a little"; }
std::optional<LivenessPrompt> LivenessDecision::prompt() const {
  if (const auto* w = std::get_if<Waiting>(&value); w && w->needs == LivenessNeeds::headTurn()) {
    return LivenessPrompt::turnHead;
  }
  return std::nullopt;
}

std::optional<std::string_view> LivenessDecision::denialText() const {
  if (const auto* d = std::get_if<Denied>(&value)) return info(d->by).denial;
  return std::nullopt;
}

const LivenessTuning& LivenessTuning::standard() {
  static const LivenessTuning tuning{};
  return tuning;
}

float LivenessTuning::level(LivenessCue cue) const {
  switch (cue) {
    case LivenessCue::realFace:
      return liveThreshold;
    case LivenessCue::planar:
      return planarLevel;
    case LivenessCue::moire:
      return moireLevel;
    case LivenessCue::glossGlare:
      return glossLevel;
    case LivenessCue::deviceDetected:
      return deviceLevel;
    case LivenessCue::headTurn:
      return 0.5F;
  }
  return 0.5F;
}

std::int64_t LivenessTuning::frames(LivenessCue cue) const {
  switch (cue) {
    case LivenessCue::realFace:
      return liveMinimumFrames;
    case LivenessCue::planar:
      return planarFrames;
    case LivenessCue::moire:
      return moireFrames;
    case LivenessCue::glossGlare:
      return glossFrames;
    case LivenessCue::deviceDetected:
      return deviceFrames;
    case LivenessCue::headTurn:
      return headTurnFrames;
  }
  return 1;
}

}  // namespace quorvale
