#pragma once
// The views that want a calendar monitor running, by key. When the last one leaves, the monitor
// stops only after a delay, so a view rebuilt in place does not restart the reading.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class AgendaDemands {
 public:
  AgendaDemands(MainLoop& loop, Duration stopDelay) : loop_(loop), stopDelay_(stopDelay) {}
  ~AgendaDemands();
  AgendaDemands(const AgendaDemands&) = delete;
  AgendaDemands& operator=(const AgendaDemands&) = delete;

  // While some view wants it, calls `wanted` (told whether this is the first view after none) and
  // drops a pending stop; once none does, calls `stop` after the delay unless a view came back.
  void set(const std::string& key, bool active, const std::function<void(bool first)>& wanted,
           std::function<void()> stop);
  bool empty() const { return keys_.empty(); }
  bool hasPendingStop() const { return pendingStop_ != nullptr; }

 private:
  MainLoop& loop_;
  Duration stopDelay_;
  std::set<std::string> keys_;
  std::shared_ptr<TimerToken> pendingStop_;
};

}  // namespace quorvale
