#pragma once
// The words the session monitors and the unlock engine share: what happened to the lock, input
// seen at the lock screen, and the small service interfaces the monitors implement.

#include <functional>
#include <optional>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

enum class LockEvent { screenLocked, screenUnlocked, willSleep, wake };

struct InputActivity {
  TimePoint at = 0;
  Duration quietFor = 0;
  friend bool operator==(const InputActivity&, const InputActivity&) = default;
};

class LockStateReading {
 public:
  virtual ~LockStateReading() = default;
  // Safe to ask from any thread.
  virtual bool isLocked() const = 0;
  // Whether a lock screen holds the keyboard: none where that cannot be told. Main thread.
  virtual std::optional<bool> lockerShowing() const { return std::nullopt; }
};

class SpaceKeyListening {
 public:
  virtual ~SpaceKeyListening() = default;
  std::function<void()> onSpace;
  // Any other key pressed (not repeats); where the monitor can tell.
  std::function<void()> onOtherKey;
  virtual void start() = 0;
  virtual void stop() = 0;
};

class ActivityWatching {
 public:
  virtual ~ActivityWatching() = default;
  std::function<void(InputActivity)> onActivity;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace quorvale
