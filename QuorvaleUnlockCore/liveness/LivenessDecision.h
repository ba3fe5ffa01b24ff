#pragma once
// The words every liveness check speaks: cues, modes, the head-turn prompt, what is still
// needed, the decision, one cue's reading and the evaluator's tuning. Plain values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

namespace quorvale {

enum class LivenessCueRole { model, deny, confirm };

enum class LivenessCue { realFace, planar, moire, glossGlare, deviceDetected, headTurn };

namespace LivenessCues {
inline constexpr std::array<LivenessCue, 6> allCases{LivenessCue::realFace,       LivenessCue::planar,
                                                     LivenessCue::moire,          LivenessCue::glossGlare,
                                                     LivenessCue::deviceDetected, LivenessCue::headTurn};
}

std::string_view rawValue(LivenessCue cue);
std::string_view title(LivenessCue cue);
std::string_view detail(LivenessCue cue);
LivenessCueRole role(LivenessCue cue);

enum class LivenessMode { standard, strict };

namespace LivenessModes {
inline constexpr std::array<LivenessMode, 2> allCases{LivenessMode::standard, LivenessMode::strict};
}

std::string_view rawValue(LivenessMode mode);
std::string_view title(LivenessMode mode);
// Reading a stored setting: lenient about case, and "heavy" is an older name of strict.
LivenessMode livenessModeFromStored(const std::optional<std::string>& stored);

enum class LivenessPrompt { turnHead };

std::string_view rawValue(LivenessPrompt prompt);
std::string_view text(LivenessPrompt prompt);

// What the evaluator still waits for; an option set over the raw bits.
struct LivenessNeeds {
  std::int64_t rawValue = 0;

  static constexpr LivenessNeeds realFace() { return {1}; }
  static constexpr LivenessNeeds headTurn() { return {2}; }
  // The face moves enough to judge its motion, and the motion cue has not judged it yet.
  static constexpr LivenessNeeds motion() { return {4}; }

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(LivenessNeeds m) const { return (rawValue & m.rawValue) == m.rawValue; }
  constexpr LivenessNeeds unionWith(LivenessNeeds o) const { return {rawValue | o.rawValue}; }
  constexpr LivenessNeeds intersection(LivenessNeeds o) const { return {rawValue & o.rawValue}; }
  constexpr LivenessNeeds subtracting(LivenessNeeds o) const { return {rawValue & ~o.rawValue}; }
  constexpr void insert(LivenessNeeds m) { rawValue |= m.rawValue; }
  constexpr void remove(LivenessNeeds m) { rawValue &= ~m.rawValue; }

  friend constexpr bool operator==(LivenessNeeds, LivenessNeeds) = default;
  friend constexpr LivenessNeeds operator|(LivenessNeeds a, LivenessNeeds b) { return a.unionWith(b); }
};

struct LivenessDecision {
  struct Waiting {
    LivenessNeeds needs;
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  struct Denied {
    LivenessCue by;
    friend bool operator==(const Denied&, const Denied&) = default;
  };
  struct Confirmed {
    friend bool operator==(const Confirmed&, const Confirmed&) = default;
  };

  std::variant<Waiting, Denied, Confirmed> value = Waiting{LivenessNeeds::realFace()};

  static LivenessDecision waiting(LivenessNeeds needs) { return {Waiting{needs}}; }
  static LivenessDecision denied(LivenessCue by) { return {Denied{by}}; }
  static LivenessDecision confirmed() { return {Confirmed{}}; }
  // Before any frame was judged.
  static LivenessDecision initial() { return waiting(LivenessNeeds::realFace()); }

  bool isConfirmed() const { return std::holds_alternative<Confirmed>(value); }
  bool isDenied() const { return std::holds_alternative<Denied>(value); }
  // turnHead only while waiting for the head turn and nothing else.
  std::optional<LivenessPrompt> prompt() const;
  std::optional<std::string_view> denialText() const;

  friend bool operator==(const LivenessDecision&, const LivenessDecision&) = default;
};

// One cue's measurement in one analysis; a reading with confidence 0 is ignored.
struct CueReading {
  float level = 0;
  float confidence = 0;
  static constexpr CueReading none() { return {0, 0}; }
  friend bool operator==(const CueReading&, const CueReading&) = default;
};

struct LivenessTuning {
  float liveThreshold = LivenessKnobs::liveThreshold.asFloat();
  std::int64_t liveMinimumFrames = LivenessKnobs::liveMinimumFrames.asCount();
  float liveFrameFloor = LivenessKnobs::liveFrameFloor.asFloat();
  // With shape evidence (depth or a change of shape in the followed points) a mean this high confirms:
  // soft or dim light lowers a live face's score to about 0.5, and real prints and screens read under
  // the spoof threshold.
  float moderateThreshold = LivenessKnobs::moderateThreshold.asFloat();
  // Only a confident denial ends a look: grain or a face close to the camera lowers a live face's mean
  // to about 0.35, while the shape evidence that confirms it may still come.
  float spoofThreshold = LivenessKnobs::spoofThreshold.asFloat();
  std::int64_t spoofMinimumFrames = LivenessKnobs::spoofMinimumFrames.asCount();
  std::int64_t averagedFrames = LivenessKnobs::averagedFrames.asCount();
  // ... or the scores of this many newest seconds when they are more: a fast camera's brief dip in
  // the score must not deny a face that a slow one would average out.
  double averagedSpan = LivenessKnobs::averagedSpan.value;
  float planarLevel = LivenessKnobs::planarLevel.asFloat();
  std::int64_t planarFrames = LivenessKnobs::planarFrames.asCount();
  float moireLevel = LivenessKnobs::moireLevel.asFloat();
  std::int64_t moireFrames = LivenessKnobs::moireFrames.asCount();
  // Live skin with some shine reads up to about 0.05 on a real camera, a phone's glass 0.13 and a
  // real screen 0.27.
  float glossLevel = LivenessKnobs::glossLevel.asFloat();
  std::int64_t glossFrames = LivenessKnobs::glossFrames.asCount();
  float deviceLevel = LivenessKnobs::deviceLevel.asFloat();
  std::int64_t deviceFrames = LivenessKnobs::deviceFrames.asCount();
  std::int64_t headTurnFrames = LivenessKnobs::headTurnFrames.asCount();
  // Seconds a step's shape evidence (a head's depth, a change of shape) keeps counting.
  double shapeRecency = LivenessKnobs::shapeRecency.value;
  // A change of shape counts only while the face's followed points also moved this far in the newest
  // `shapeRecency` seconds: around a photo's warped blink, where nothing moves the picture, they stay
  // within the tracker's noise; a head held still sways more.
  double stirMotion = LivenessKnobs::stirMotion.value;
  // Where the texture is only moderately live, a change of shape under `HeadShapeTuning::clearChange`
  // counts only on a face whose followed points moved this far: a hole print on a trembling stand, or a
  // warped photo on a laptop, gives a weak texture, a weak change and a weak stir, and three weak signs
  // are not one strong one.
  double clearStirMotion = LivenessKnobs::clearStirMotion.value;

  static const LivenessTuning& standard();

  // The level that counts a reading of this cue; the head-turn threshold is fixed at 0.5.
  float level(LivenessCue cue) const;
  std::int64_t frames(LivenessCue cue) const;

  friend bool operator==(const LivenessTuning&, const LivenessTuning&) = default;
};

}  // namespace quorvale
