#pragma once
// Which frames of a look the face descriptor runs on. While whom the look sees is open, every frame's;
// once the same saved face has matched with margin on a few described frames in a row, only now and then
// and on any frame whose face was searched for afresh rather than followed, so that a face swapped in
// mid-look is caught within half a second at 30 frames a second. And which frames the anti-spoof pair
// scores: every frame until its newest scores agree, then one at most every `scoreSpacing` seconds, so
// that a slow machine (five frames a second or fewer) still scores every frame it analyses. Pure
// bookkeeping; one look, one schedule.

#include <cstdint>
#include <deque>
#include <optional>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"

namespace quorvale {

struct LookScheduleTuning {
  // Both similarities (to the template and to the best sample) this far above the match threshold.
  float margin = 0.05F;
  // Described frames in a row that matched the same face with margin before frames are skipped.
  std::int64_t settlingFrames = 3;
  // A settled look still describes one followed frame in this many: with the finder's own search every
  // 15th frame, which is always described, about one frame in fifteen. Never the frame that lets a face
  // in: that one is described whatever this says.
  std::int64_t describeEvery = 15;
  // The anti-spoof pair's newest scores agree when this many of them lie within `steadySpread`.
  std::int64_t steadyScores = 4;
  float steadySpread = 0.1F;
  // Seconds: every sixth frame at 30 a second, every other at 10, every frame at 5. Agreeing scores
  // change slowly: at five a second every live look of the liveness tables kept its verdict and time.
  Duration scoreSpacing = 0.19;

  static const LookScheduleTuning& standard();
  friend bool operator==(const LookScheduleTuning&, const LookScheduleTuning&) = default;
};

class LookSchedule {
 public:
  explicit LookSchedule(const LookScheduleTuning& tuning = LookScheduleTuning::standard());

  // For a frame with a face: whether to describe it. `followed`: the face was found again near the last
  // frame's, not searched for.
  bool describe(bool followed);
  // What a described frame's face matched (none: nobody), and whether with the margin.
  void described(const std::optional<Uuid>& match, bool withMargin);
  // A frame without a face: whoever comes next is open again, and the pair's scores start over.
  void lost();

  // Whether the anti-spoof pair scores the frame taken at `timestamp`.
  bool scoreRealFace(TimePoint timestamp) const;
  void scored(TimePoint timestamp, const AntiSpoofScore& score);
  // The newest score, for a frame the pair skipped.
  std::optional<AntiSpoofScore> newestScore() const;

  // The face the look has settled on; frames are skipped only while there is one.
  const std::optional<Uuid>& settled() const { return settled_; }
  const LookScheduleTuning& tuning() const { return tuning_; }

 private:
  void open();  // whom the look sees is open again

  LookScheduleTuning tuning_;
  std::optional<Uuid> candidate_;
  std::int64_t inARow_ = 0;
  std::optional<Uuid> settled_;
  std::int64_t skipped_ = 0;           // followed frames since the last described one
  std::deque<AntiSpoofScore> scores_;  // the newest, last
  std::optional<TimePoint> lastScored_;
};

}  // namespace quorvale
