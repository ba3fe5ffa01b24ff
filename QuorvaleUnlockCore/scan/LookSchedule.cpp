#include "QuorvaleUnlockCore/scan/LookSchedule.h"

#include <algorithm>

namespace quorvale {

const LookScheduleTuning& LookScheduleTuning::standard() {
  static const LookScheduleTuning tuning{};
  return tuning;
}

LookSchedule::LookSchedule(const LookScheduleTuning& tuning) : tuning_(tuning) {}

bool LookSchedule::describe(bool followed) {
  if (!followed || !settled_ || skipped_ + 1 >= tuning_.describeEvery) {
    skipped_ = 0;
    return true;
  }
  ++skipped_;
  return false;
}

void LookSchedule::described(const std::optional<Uuid>& match, bool withMargin) {
  if (!match || !withMargin) {
    open();
    return;
  }
  inARow_ = match == candidate_ ? inARow_ + 1 : 1;
  candidate_ = match;
  if (inARow_ >= tuning_.settlingFrames) {
    settled_ = match;
  } else {
    settled_.reset();
  }
}

void LookSchedule::open() {
  candidate_.reset();
  inARow_ = 0;
  settled_.reset();
  skipped_ = 0;
}

void LookSchedule::lost() {
  open();
  scores_.clear();
  lastScored_.reset();
}

bool LookSchedule::scoreRealFace(TimePoint timestamp) const {
  if (!lastScored_ || std::int64_t(scores_.size()) < tuning_.steadyScores) return true;
  if (!(timestamp - *lastScored_ < tuning_.scoreSpacing)) return true;
  const auto [low, high] =
      std::minmax_element(scores_.begin(), scores_.end(), [](const auto& l, const auto& r) { return l.live < r.live; });
  return !(high->live - low->live <= tuning_.steadySpread);
}

void LookSchedule::scored(TimePoint timestamp, const AntiSpoofScore& score) {
  scores_.push_back(score);
  while (std::int64_t(scores_.size()) > std::max<std::int64_t>(tuning_.steadyScores, 1)) scores_.pop_front();
  lastScored_ = timestamp;
}

std::optional<AntiSpoofScore> LookSchedule::newestScore() const {
  if (scores_.empty()) return std::nullopt;
  return scores_.back();
}

}  // namespace quorvale
