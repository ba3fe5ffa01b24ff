#pragma once
// The desktop's own calendars through Evolution Data Server: every enabled calendar source, online
// accounts included, with recurrences expanded by the calendar library. The server's signals (sources
// added, removed or changed; objects added, modified or removed) report changes. The server's objects
// live on a GLib main loop of the store's own thread.

#include <memory>
#include <string>
#include <vector>

#include "QuorvaleKit/calendar/AgendaStore.h"

namespace quorvale {

class EdsAgendaStore final : public AgendaStore {
 public:
  struct Options {
    // IANA zone for floating times and all-day dates; the system's zone when empty.
    std::string timeZoneId;
    // The user's own addresses, beside those of the desktop's mail identities and the calendars' own.
    std::vector<std::string> ownerAddresses;
    // Seconds (at least one) to wait for a calendar to report itself connected. The report is
    // dispatched on the store's own loop, which the wait holds up, so keep it short: cached events are
    // read meanwhile and the server's change signals bring fresh ones.
    int connectTimeout = 1;
  };

  // Whether the source registry answers (or can be started) on the session bus.
  static bool available();

  explicit EdsAgendaStore(Options options);
  ~EdsAgendaStore() override;

  std::vector<AgendaStoreEvent> events(TimePoint from, TimePoint to) override;
  Subscription watch(std::function<void()> changed) override;
  void release() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvale
