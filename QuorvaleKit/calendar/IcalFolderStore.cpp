#include "QuorvaleKit/calendar/IcalFolderStore.h"

#include <fcntl.h>
#include <libical/ical.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/InotifyReader.h"
#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

namespace {

// A runaway rule (every second for years) must not stall the reader.
constexpr int kMaxOccurrences = 20000;

// Larger than any calendar a person keeps.
constexpr std::size_t kLargestCalendarFile = 64u << 20;

// Nothing for what is no regular file (a FIFO never blocks the open); calendars kept elsewhere and
// linked in are read.
std::string readFile(const std::filesystem::path& path) {
  const auto bytes = readWholeFile(path, kLargestCalendarFile, LinkPolicy::follow);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string withoutMailto(std::string address) {
  address = lower(std::string(textpieces::trimmed(address)));
  if (address.starts_with("mailto:")) address.erase(0, 7);
  return address;
}

// Seconds since the reference date of a time, placing floating times and dates in `local`.
TimePoint toTime(icaltimetype t, icaltimezone* local) {
  icaltimezone* zone = t.is_date || !t.zone ? local : const_cast<icaltimezone*>(t.zone);
  if (icaltime_is_utc(t)) zone = icaltimezone_get_utc_timezone();
  t.is_date = 0;
  return fromUnixSeconds(static_cast<double>(icaltime_as_timet_with_zone(t, zone)));
}

std::optional<std::string> textProperty(icalcomponent* c, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(c, kind);
  if (!p) return std::nullopt;
  const char* v = icalproperty_get_value_as_string(p);
  if (!v) return std::nullopt;
  // Escaped text ("\n", "\,") comes back unescaped from the typed getters.
  switch (kind) {
    case ICAL_SUMMARY_PROPERTY:
      return std::string(icalproperty_get_summary(p) ? icalproperty_get_summary(p) : "");
    case ICAL_LOCATION_PROPERTY:
      return std::string(icalproperty_get_location(p) ? icalproperty_get_location(p) : "");
    case ICAL_DESCRIPTION_PROPERTY:
      return std::string(icalproperty_get_description(p) ? icalproperty_get_description(p) : "");
    default:
      return std::string(v);
  }
}

bool declinedBy(icalcomponent* c, const std::vector<std::string>& owners) {
  if (owners.empty()) return false;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
    const char* who = icalproperty_get_attendee(p);
    if (!who) continue;
    const std::string address = withoutMailto(who);
    if (std::ranges::find(owners, address) == owners.end()) continue;
    icalparameter* partstat = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
    if (partstat && icalparameter_get_partstat(partstat) == ICAL_PARTSTAT_DECLINED) return true;
  }
  return false;
}

// A date-time property's value in the zone its TZID names: the file's own VTIMEZONE first, then the
// time-zone database. Values without TZID keep what they have (UTC or floating).
icaltimetype zoned(icalproperty* p, icaltimetype t, icalcomponent* root) {
  if (!p || icaltime_is_utc(t)) return t;
  icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
  const char* id = tzid ? icalparameter_get_tzid(tzid) : nullptr;
  if (!id) return t;
  icaltimezone* zone = root ? icalcomponent_get_timezone(root, id) : nullptr;
  if (!zone) zone = icaltimezone_get_builtin_timezone(id);
  if (zone) t.zone = zone;
  return t;
}

struct Span {
  icaltimetype start;
  bool isDate;
  // Timed events keep their length in seconds; all-day events their length in days.
  double seconds = 0;
  int days = 1;
};

Span spanOf(icalcomponent* c, icaltimezone* local) {
  Span s;
  s.start = icalcomponent_get_dtstart(c);
  s.isDate = s.start.is_date;
  const icaltimetype end = icalcomponent_get_dtend(c);
  if (s.isDate) {
    if (!icaltime_is_null_time(end)) {
      icaltimetype a = s.start, b = end;
      a.is_date = b.is_date = 1;
      s.days = std::max(0, static_cast<int>(std::lround((icaltime_as_timet(b) - icaltime_as_timet(a)) / 86400.0)));
    }
  } else if (!icaltime_is_null_time(end)) {
    s.seconds = toTime(end, local) - toTime(s.start, local);
  }
  return s;
}

AgendaStoreEvent occurrence(icalcomponent* c, const Span& span, icaltimetype start, icaltimezone* local,
                            const AgendaStoreEvent::Calendar& calendar, const std::vector<std::string>& owners) {
  AgendaStoreEvent e;
  const char* uid = icalcomponent_get_uid(c);
  e.calendarItemIdentifier = uid ? uid : "";
  if (uid) e.eventIdentifier = uid;
  e.isAllDay = span.isDate;
  if (span.isDate) {
    start.is_date = 1;
    icaltimetype end = start;
    icaltime_adjust(&end, span.days, 0, 0, 0);
    e.start = toTime(start, local);
    e.end = toTime(end, local);
  } else {
    e.start = toTime(start, local);
    e.end = *e.start + span.seconds;
  }
  e.title = textProperty(c, ICAL_SUMMARY_PROPERTY);
  e.location = textProperty(c, ICAL_LOCATION_PROPERTY);
  e.notes = textProperty(c, ICAL_DESCRIPTION_PROPERTY);
  if (icalproperty* url = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY)) {
    if (const char* v = icalproperty_get_url(url)) e.url = v;
  }
  e.calendar = calendar;
  e.cancelled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
  e.declinedByUser = declinedBy(c, owners);
  return e;
}

// An instant as the wall clock of `like`'s zone reads it (floating times: `local`'s).
icaltimetype wallClock(TimePoint t, icaltimetype like, icaltimezone* local) {
  icaltimezone* zone = like.zone ? const_cast<icaltimezone*>(like.zone) : local;
  if (icaltime_is_utc(like)) zone = icaltimezone_get_utc_timezone();
  icaltimetype out = icaltime_from_timet_with_zone(static_cast<time_t>(toUnixSeconds(t)), like.is_date, zone);
  out.zone = like.zone;
  return out;
}

// The rule's occurrences from about `earliest` on. Rules with COUNT must be counted from the start.
icalrecur_iterator* iteratorFrom(const icalrecurrencetype& rule, icaltimetype start, icaltimetype earliest) {
  if (rule.count > 0 || icaltime_compare(earliest, start) <= 0) return icalrecur_iterator_new(rule, start);
  const bool subDaily = rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
                        rule.freq == ICAL_HOURLY_RECURRENCE;
  if (!subDaily) {
    icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
    if (it && !icalrecur_iterator_set_start(it, earliest)) {
      icalrecur_iterator_free(it);
      it = icalrecur_iterator_new(rule, start);
    }
    return it;
  }
  // The library's own skip misplaces sub-daily series; a later start on the series' own step of the wall
  // clock is the same series. The library can miss the first match after a start its filters leave out:
  // the day of margin keeps that before the window.
  if (start.is_date) return icalrecur_iterator_new(rule, start);
  const std::int64_t unit = rule.freq == ICAL_HOURLY_RECURRENCE ? 3600 : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60 : 1;
  const std::int64_t step = unit * std::max<std::int64_t>(1, rule.interval);
  icaltimetype a = start, b = earliest;
  a.zone = b.zone = nullptr;
  const std::int64_t skipped = (static_cast<std::int64_t>(icaltime_as_timet(b)) - icaltime_as_timet(a)) / step * step;
  icaltimetype aligned = start;
  icaltime_adjust(&aligned, static_cast<int>(skipped / 86400), 0, 0, static_cast<int>(skipped % 86400));
  return icalrecur_iterator_new(rule, aligned);
}

void expand(icalcomponent* root, icalcomponent* master, const std::map<TimePoint, icalcomponent*>& overrides,
            TimePoint from, TimePoint to, icaltimezone* local, const AgendaStoreEvent::Calendar& calendar,
            const std::vector<std::string>& owners, std::vector<AgendaStoreEvent>& out) {
  const Span span = spanOf(master, local);
  if (icaltime_is_null_time(span.start)) return;
  std::vector<icaltimetype> starts;
  icalproperty* rrule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY);
  if (!rrule) {
    starts.push_back(span.start);
  } else {
    const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
    // Counting from DTSTART would spend the occurrence cap on years before the window (an hourly series
    // since long ago): start early enough to catch an occurrence still running at `from`.
    const double length = span.isDate ? span.days * 86400.0 : span.seconds;
    icalrecur_iterator* it = iteratorFrom(rule, span.start, wallClock(from - length - 86400.0, span.start, local));
    if (it) {
      for (int n = 0; n < kMaxOccurrences; ++n) {
        icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(next)) break;
        next.zone = span.start.zone;
        if (toTime(next, local) >= to) break;
        starts.push_back(next);
      }
      icalrecur_iterator_free(it);
    }
  }
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
    icaltimetype t = zoned(p, icalproperty_get_rdate(p).time, root);
    if (icaltime_is_null_time(t)) continue;
    if (!t.zone && !icaltime_is_utc(t)) t.zone = span.start.zone;
    starts.push_back(t);
  }
  std::set<TimePoint> excluded;
  for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
    icaltimetype t = zoned(p, icalproperty_get_exdate(p), root);
    if (!t.zone && !icaltime_is_utc(t)) t.zone = span.start.zone;
    excluded.insert(toTime(t, local));
  }
  std::set<TimePoint> seen;
  for (const icaltimetype& start : starts) {
    const TimePoint at = toTime(start, local);
    if (excluded.contains(at) || overrides.contains(at) || !seen.insert(at).second) continue;
    AgendaStoreEvent e = occurrence(master, span, start, local, calendar, owners);
    if (storeEventOverlaps(e, from, to)) out.push_back(std::move(e));
  }
}

icaltimezone* localZone(const std::string& timeZoneId) {
  const std::string id = timeZoneId.empty() ? DayStamp::calendar().timeZoneId() : timeZoneId;
  icaltimezone* zone = icaltimezone_get_builtin_timezone(id.c_str());
  return zone ? zone : icaltimezone_get_utc_timezone();
}

AgendaStoreEvent::Calendar folderCalendar(const std::filesystem::path& folder) {
  AgendaStoreEvent::Calendar calendar;
  std::error_code ec;
  calendar.title = std::filesystem::exists(folder / "displayname", ec)
                       ? std::string(textpieces::trimmed(readFile(folder / "displayname")))
                       : folder.filename().string();
  if (calendar.title.empty()) calendar.title = folder.filename().string();
  if (std::filesystem::exists(folder / "color", ec))
    calendar.color = AgendaColor::fromHex(std::string(textpieces::trimmed(readFile(folder / "color"))));
  return calendar;
}

AgendaStoreEvent::Calendar fileCalendar(const std::filesystem::path& file, const std::string& text) {
  AgendaStoreEvent::Calendar calendar;
  calendar.title = file.stem().string();
  icalcomponent* root = icalparser_parse_string(text.c_str());
  if (!root) return calendar;
  for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(p);
    const char* value = icalproperty_get_x(p);
    if (!name || !value) continue;
    if (std::string_view(name) == "X-WR-CALNAME" && *value) calendar.title = value;
    if (std::string_view(name) == "X-APPLE-CALENDAR-COLOR") calendar.color = AgendaColor::fromHex(value);
  }
  icalcomponent_free(root);
  return calendar;
}

}  // namespace

std::vector<AgendaStoreEvent> IcalFolderStore::parse(const std::string& text,
                                                     const AgendaStoreEvent::Calendar& calendar, TimePoint from,
                                                     TimePoint to, const std::string& timeZoneId,
                                                     const std::vector<std::string>& ownerAddresses) {
  std::vector<AgendaStoreEvent> out;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  if (!root) return out;
  std::vector<std::string> owners;
  for (const auto& a : ownerAddresses) owners.push_back(withoutMailto(a));
  icaltimezone* local = localZone(timeZoneId);
  // A file may hold the VEVENT alone or inside a VCALENDAR.
  std::vector<icalcomponent*> events;
  if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
    events.push_back(root);
  } else {
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
      events.push_back(c);
  }
  std::map<std::string, std::map<TimePoint, icalcomponent*>> overrides;
  for (icalcomponent* c : events) {
    icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    if (!rid) continue;
    const char* uid = icalcomponent_get_uid(c);
    overrides[uid ? uid : ""][toTime(zoned(rid, icalcomponent_get_recurrenceid(c), root), local)] = c;
  }
  for (icalcomponent* c : events) {
    const char* uid = icalcomponent_get_uid(c);
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
      const Span span = spanOf(c, local);
      if (icaltime_is_null_time(span.start)) continue;
      AgendaStoreEvent e = occurrence(c, span, span.start, local, calendar, owners);
      if (storeEventOverlaps(e, from, to)) out.push_back(std::move(e));
      continue;
    }
    static const std::map<TimePoint, icalcomponent*> none;
    const auto found = overrides.find(uid ? uid : "");
    expand(root, c, found == overrides.end() ? none : found->second, from, to, local, calendar, owners, out);
  }
  icalcomponent_free(root);
  return out;
}

std::filesystem::path IcalFolderStore::defaultRoot() { return UserFolders::dataHome() / "calendars"; }

// Watches the root and its calendar folders with inotify from the main loop. A root that does not exist
// yet (no calendar synced so far) is waited for from its nearest existing parent. Main thread only.
struct IcalFolderStore::Watch {
  std::mutex mutex;
  std::vector<std::shared_ptr<std::function<void()>>> handlers;
  std::filesystem::path root;
  int rootWd = -1;
  // The parent watched while the root is missing, and the name of its child on the way to the root.
  int parentWd = -1;
  std::string awaited;
  std::filesystem::path awaitedPath;

  void addFolders() {
    constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
    // A step towards the root made before its parent's watch was in place is looked for by hand.
    for (int depth = 0; (rootWd = reader.add(root, mask)) < 0; ++depth) {
      std::error_code ec;
      if (depth > 64 || !awaitRoot() || !std::filesystem::exists(awaitedPath, ec)) return;
    }
    if (parentWd >= 0) reader.remove(parentWd);
    parentWd = -1;
    awaited.clear();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
      if (entry.is_directory(ec)) reader.add(entry.path(), mask);
  }

  // Whether a parent is watched.
  bool awaitRoot() {
    std::filesystem::path child = root.lexically_normal();
    if (!child.has_filename()) child = child.parent_path();
    while (child.has_relative_path()) {
      std::filesystem::path parent = child.parent_path();
      if (parent.empty()) parent = ".";
      const int wd = reader.add(parent, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
      if (wd >= 0) {
        if (parentWd >= 0 && parentWd != wd) reader.remove(parentWd);
        parentWd = wd;
        awaited = child.filename().string();
        awaitedPath = child;
        return true;
      }
      if (errno != ENOENT || parent == child) return false;
      child = parent;
    }
    return false;
  }

  // What the batch being read brought.
  bool calendars = false, nearer = false;

  void read(const inotify_event& event) {
    if (event.wd == parentWd) {
      // The parent's other entries are none of ours.
      if (event.len && awaited == event.name) nearer = true;
    } else if (event.mask & IN_IGNORED) {
      // A folder gone: the root itself means waiting for it again.
      if (event.wd == rootWd) {
        rootWd = -1;
        calendars = nearer = true;
      }
    } else {
      calendars = true;
    }
  }

  void batchRead() {
    const bool changed = std::exchange(calendars, false);
    const bool closer = std::exchange(nearer, false);
    if (!changed && !closer) return;
    const bool hadRoot = rootWd >= 0;
    // New calendar folders are watched too.
    addFolders();
    if (!changed && (hadRoot || rootWd < 0)) return;
    std::vector<std::shared_ptr<std::function<void()>>> copy;
    {
      std::lock_guard lock(mutex);
      copy = handlers;
    }
    for (const auto& h : copy) (*h)();
  }

  InotifyReader reader{[this](const inotify_event& event) { read(event); }, [this] { batchRead(); }};
};

IcalFolderStore::IcalFolderStore(Options options) : options_(std::move(options)) {
  for (auto& a : options_.ownerAddresses) a = withoutMailto(a);
}

IcalFolderStore::~IcalFolderStore() = default;

std::vector<AgendaStoreEvent> IcalFolderStore::events(TimePoint from, TimePoint to) {
  std::vector<AgendaStoreEvent> out;
  std::error_code ec;
  // One invitation can sit in two calendars: ids carry the calendar's own name (its folder, or the file
  // in the root) the way the desktop's calendar server prefixes its source.
  auto readOne = [&](const std::filesystem::path& file, const AgendaStoreEvent::Calendar* calendar,
                     const std::string& calendarId) {
    const std::string text = readFile(file);
    const AgendaStoreEvent::Calendar cal = calendar ? *calendar : fileCalendar(file, text);
    auto found = parse(text, cal, from, to, options_.timeZoneId, options_.ownerAddresses);
    for (auto& e : found) {
      e.calendarItemIdentifier = calendarId + "/" + e.calendarItemIdentifier;
      if (e.eventIdentifier) e.eventIdentifier = e.calendarItemIdentifier;
    }
    std::ranges::move(found, std::back_inserter(out));
  };
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(options_.root, ec)) entries.push_back(entry.path());
  std::ranges::sort(entries);
  for (const auto& path : entries) {
    if (std::filesystem::is_directory(path, ec)) {
      const AgendaStoreEvent::Calendar calendar = folderCalendar(path);
      std::vector<std::filesystem::path> files;
      for (const auto& f : std::filesystem::directory_iterator(path, ec))
        if (f.path().extension() == ".ics" && f.is_regular_file(ec)) files.push_back(f.path());
      std::ranges::sort(files);
      for (const auto& f : files) readOne(f, &calendar, path.filename().string());
    } else if (path.extension() == ".ics") {
      readOne(path, nullptr, path.filename().string());
    }
  }
  return out;
}

Subscription IcalFolderStore::watch(std::function<void()> changed) {
  if (!watch_) {
    auto w = std::make_shared<Watch>();
    if (w->reader.open()) {
      w->root = options_.root;
      w->addFolders();
    }
    watch_ = w;
  }
  auto entry = std::make_shared<std::function<void()>>(std::move(changed));
  {
    std::lock_guard lock(watch_->mutex);
    watch_->handlers.push_back(entry);
  }
  std::weak_ptr<Watch> weakWatch = watch_;
  std::weak_ptr<std::function<void()>> weakEntry = entry;
  return Subscription([weakWatch, weakEntry] {
    auto w = weakWatch.lock();
    auto e = weakEntry.lock();
    if (!w || !e) return;
    std::lock_guard lock(w->mutex);
    std::erase(w->handlers, e);
  });
}

}  // namespace quorvale
