#include "QuorvaleUnlockCore/scan/LookSchedule.h"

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
    lost();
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

void LookSchedule::lost() {
  candidate_.reset();
  inARow_ = 0;
  settled_.reset();
  skipped_ = 0;
}

}  // namespace quorvale
