#include "QuorvaleUnlock/app/UnlockActivitySource.h"

namespace quorvale {

Subscription UnlockActivitySource::observe(Handler handler) {
  auto fromEngine = std::make_shared<Subscription>(reported_->observe(handler));
  auto fromSession = std::make_shared<Subscription>(session_ ? session_->observe(handler) : Subscription{});
  return Subscription([fromEngine, fromSession] {
    fromEngine->cancel();
    fromSession->cancel();
  });
}

void UnlockActivitySource::report(ReportedActivitySource& source, LockEvent event) {
  switch (event) {
    case LockEvent::screenLocked:
      source.report(ActivityPause::locked, true);
      return;
    case LockEvent::screenUnlocked:
      source.report(ActivityPause::locked, false);
      return;
    case LockEvent::willSleep:
      source.report(ActivityPause::asleep, true);
      return;
    case LockEvent::wake:
      source.report(ActivityPause::asleep, false);
      return;
  }
}

}  // namespace quorvale
