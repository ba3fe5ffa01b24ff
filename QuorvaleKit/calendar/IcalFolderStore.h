#pragma once
// Calendars kept as iCalendar files in a folder tree, as calendar sync tools lay them out: every
// sub-folder is one calendar ("displayname" and "color" files name and colour it), and .ics files
// directly in the root are calendars of their own (named by X-WR-CALNAME or the file name).
// Recurrences are expanded here (RRULE, RDATE, EXDATE, RECURRENCE-ID overrides); floating times and
// all-day dates are placed in the given time zone. Changes are noticed with inotify.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaleKit/calendar/AgendaStore.h"

namespace quorvale {

class IcalFolderStore final : public AgendaStore {
 public:
  struct Options {
    std::filesystem::path root;
    // IANA zone for floating times and all-day dates; the system's zone when empty.
    std::string timeZoneId;
    // The user's own addresses ("name@example.org"), to recognise declined invitations.
    std::vector<std::string> ownerAddresses;
  };
  // "$XDG_DATA_HOME/calendars".
  static std::filesystem::path defaultRoot();

  explicit IcalFolderStore(Options options);
  ~IcalFolderStore() override;

  std::vector<AgendaStoreEvent> events(TimePoint from, TimePoint to) override;
  // Main thread: the changes are read on its loop and `changed` is called there.
  Subscription watch(std::function<void()> changed) override;

  // The occurrences of one iCalendar text; exposed for tests of the expansion rules.
  static std::vector<AgendaStoreEvent> parse(const std::string& icalendar, const AgendaStoreEvent::Calendar& calendar,
                                             TimePoint from, TimePoint to, const std::string& timeZoneId,
                                             const std::vector<std::string>& ownerAddresses);

 private:
  struct Watch;
  Options options_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace quorvale
