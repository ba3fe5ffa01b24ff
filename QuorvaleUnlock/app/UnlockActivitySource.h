#pragma once
// The kit's activity facts in the application: the engine's lock monitor tells lock and sleep
// (reported as they arrive), the session tells only what the engine does not read (switched
// away, displays asleep), so every fact has one reader.

#include <memory>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

namespace quorvale {

class UnlockActivitySource final : public ActivitySource {
 public:
  UnlockActivitySource(std::shared_ptr<ReportedActivitySource> reported, std::shared_ptr<ActivitySource> session)
      : reported_(std::move(reported)), session_(std::move(session)) {}
  bool isScreenLocked() const override { return reported_->isScreenLocked(); }
  Subscription observe(Handler handler) override;

  // The fact a lock event changes.
  static void report(ReportedActivitySource& source, LockEvent event);

 private:
  std::shared_ptr<ReportedActivitySource> reported_;
  std::shared_ptr<ActivitySource> session_;
};

}  // namespace quorvale
