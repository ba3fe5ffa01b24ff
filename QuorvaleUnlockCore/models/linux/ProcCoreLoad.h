#pragma once
// The pool rule's readings on Linux: the affinity mask, /proc/stat (read as an outside file, capped)
// and this process's processor time.

#include "QuorvaleUnlockCore/models/PoolThreadRule.h"

namespace quorvale {

class ProcCoreLoad final : public CoreLoadReading {
 public:
  std::optional<std::vector<int>> allowedCores() override;
  std::optional<CoreLoadSample> sample() override;
  double now() override;
};

}  // namespace quorvale
