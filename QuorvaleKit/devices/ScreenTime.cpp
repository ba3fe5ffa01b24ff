#include "QuorvaleKit/devices/ScreenTime.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace {

// The device filter keeps this computer's own records: a source without a device identifier.
constexpr const char* kDeviceStatement =
    "SELECT o.ZVALUESTRING, o.ZSTARTDATE, o.ZENDDATE\n"
    "FROM ZOBJECT o LEFT JOIN ZSOURCE s ON s.Z_PK = o.ZSOURCE\n"
    "WHERE o.ZSTREAMNAME = '/app/usage' AND o.ZSTARTDATE < ?2 AND o.ZENDDATE > ?1\n"
    "  AND (s.ZDEVICEID IS NULL OR s.ZDEVICEID = '')\n"
    "LIMIT ?3";
constexpr const char* kFallbackStatement =
    "SELECT ZVALUESTRING, ZSTARTDATE, ZENDDATE\n"
    "FROM ZOBJECT\n"
    "WHERE ZSTREAMNAME = '/app/usage' AND ZSTARTDATE < ?2 AND ZENDDATE > ?1\n"
    "LIMIT ?3";

// Control (Cc) and format (Cf) characters and the space are refused, as is malformed UTF-8.
bool acceptableIdentifier(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || c == 0x20) return false;
    const auto type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
  }
  return true;
}

// Runs one statement; the list when it completes, none when it cannot be prepared or a step fails.
std::optional<std::vector<MacScreenTimeRecord>> runStatement(sqlite3* db, const char* sql, TimePoint from, TimePoint to,
                                                             TimePoint now) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
    sqlite3_finalize(statement);
    return std::nullopt;
  }
  sqlite3_bind_double(statement, 1, from);
  sqlite3_bind_double(statement, 2, to);
  sqlite3_bind_int64(statement, 3, MacScreenTime::rowLimit);
  const double latestEnd = now + 86400;
  std::vector<MacScreenTimeRecord> records;
  for (;;) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      sqlite3_finalize(statement);
      return std::nullopt;
    }
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) continue;
    const auto* text = sqlite3_column_text(statement, 0);
    if (!text) continue;
    const int startType = sqlite3_column_type(statement, 1);
    if (startType != SQLITE_INTEGER && startType != SQLITE_FLOAT) continue;
    const double start = sqlite3_column_double(statement, 1);
    if (!std::isfinite(start)) continue;
    const int endType = sqlite3_column_type(statement, 2);
    if (endType != SQLITE_INTEGER && endType != SQLITE_FLOAT) continue;
    const double end = sqlite3_column_double(statement, 2);
    if (!(end > start && start > 0 && std::isfinite(end) && end < latestEnd)) continue;
    // Up to the terminating zero, as the text is handed over.
    std::string id(reinterpret_cast<const char*>(text));
    if (!acceptableIdentifier(id)) continue;
    records.push_back({std::move(id), start, end});
  }
  sqlite3_finalize(statement);
  return records;
}

}  // namespace

double MacScreenTimeDay::seconds(std::int64_t ofTop) const {
  if (ofTop <= 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < apps.size() && i < static_cast<std::size_t>(ofTop); ++i) sum += apps[i].seconds;
  return sum;
}

MacScreenTime::MacScreenTime(std::filesystem::path database, std::function<TimePoint()> clock,
                             std::set<std::string> excluded)
    : database_(std::move(database)),
      clock_(clock ? std::move(clock) : std::function<TimePoint()>(systemNow)),
      excluded_(std::move(excluded)),
      worker_(std::make_unique<Worker>("kit-screen-time")),
      recordsWorker_(std::make_unique<Worker>("kit-st-records")) {}

MacScreenTime::~MacScreenTime() {
  recordsWorker_.reset();
  worker_.reset();
}

MacScreenTime& MacScreenTime::shared() {
  // No usage-knowledge database exists here: every read reports it unavailable.
  return KitContext::required().service<MacScreenTime>(
      [](KitContext&) { return std::make_unique<MacScreenTime>(std::filesystem::path()); });
}

std::set<std::string> MacScreenTime::excludedBundleIDs() {
  return {"app.kelpmarrows.unlock",  "app.kelpmarrows.dock",  "app.kelpmarrows.widgets",
          "app.kelpmarrows.timers",  "app.kelpmarrows.focus", "app.kelpmarrows.devtools",
          "app.kelpmarrows.weather", "com.apple.loginwindow", "com.apple.ScreenSaver.Engine"};
}

MacScreenTimeAccess MacScreenTime::probeAccess(const std::filesystem::path& database) {
  if (database.empty()) return MacScreenTimeAccess::unavailable;
  const int fd = ::open(database.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno == EACCES || errno == EPERM ? MacScreenTimeAccess::needsFullDiskAccess
                                             : MacScreenTimeAccess::unavailable;
  }
  char header[16];
  const auto got = ::read(fd, header, sizeof header);
  ::close(fd);
  if (got == 16 && std::memcmp(header, "SQLite format 3\0", 16) == 0) return MacScreenTimeAccess::granted;
  return MacScreenTimeAccess::unavailable;
}

std::optional<std::vector<MacScreenTimeRecord>> MacScreenTime::readUsageRecords(const std::filesystem::path& database,
                                                                                TimePoint from, TimePoint to,
                                                                                TimePoint now) {
  if (database.empty()) return std::nullopt;
  const auto base = fileUri(database);
  for (const char* suffix : {"?mode=ro&readonly_shm=1", "?mode=ro"}) {
    sqlite3* db = nullptr;
    const auto address = base + suffix;
    const int opened =
        sqlite3_open_v2(address.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK || !db) {
      sqlite3_close(db);
      continue;
    }
    sqlite3_busy_timeout(db, 300);
    sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    for (const char* sql : {kDeviceStatement, kFallbackStatement}) {
      if (auto records = runStatement(db, sql, from, to, now)) {
        sqlite3_close(db);
        return records;
      }
    }
    sqlite3_close(db);
  }
  return std::nullopt;
}

MacScreenTimeAccess MacScreenTime::access() {
  const auto t = now();
  {
    std::lock_guard lock(lock_);
    if (access_ && access_->second <= t && t - access_->second < accessLifetime) return access_->first;
  }
  const auto value = probeAccess(database_);
  std::lock_guard lock(lock_);
  access_ = std::pair{value, t};
  return value;
}

void MacScreenTime::resetCache() {
  std::lock_guard lock(lock_);
  summaries_.clear();
  access_.reset();
}

std::vector<MacScreenTime::Span> MacScreenTime::mergedSpans(std::vector<Span> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> out;
  for (const auto& s : spans) {
    if (!out.empty() && out.back().end >= s.start) {
      out.back().end = std::max(out.back().end, s.end);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

std::vector<std::pair<int, double>> MacScreenTime::hourPieces(const CivilCalendar& calendar, double start, double end) {
  std::vector<std::pair<int, double>> pieces;
  if (!(start < end)) return pieces;
  double s = start;
  for (int i = 0; i < 64; ++i) {
    const auto fields = calendar.fields(s);
    // The clock hour containing s begins at its minute's start less the minutes past the hour.
    const double hourEnd = calendar.startOfMinute(s) - static_cast<double>(fields.minute) * 60 + 3600;
    const double next = hourEnd > s ? std::min(end, hourEnd) : end;
    if (fields.hour >= 0 && fields.hour <= 23) pieces.emplace_back(static_cast<int>(fields.hour), next - s);
    s = next;
    if (!(s < end)) break;
  }
  return pieces;
}

MacScreenTimeDay MacScreenTime::summarizeDay(const std::vector<MacScreenTimeRecord>& records, TimePoint windowStart,
                                             TimePoint windowEnd, const CivilCalendar& calendar,
                                             const std::set<std::string>& excluded) {
  std::map<std::string, std::vector<Span>> byApp;
  std::vector<Span> all;
  std::optional<double> latest;
  for (const auto& r : records) {
    if (excluded.contains(r.bundleID)) continue;
    const double s = r.start <= windowStart ? windowStart : r.start;
    const double e = std::min(windowEnd, r.end);
    if (!(e > s)) continue;
    byApp[r.bundleID].push_back({s, e});
    all.push_back({s, e});
    latest = latest ? std::max(*latest, e) : e;
  }
  MacScreenTimeDay day;
  day.day = windowStart;
  for (auto& [id, spans] : byApp) {
    double sum = 0;
    for (const auto& s : mergedSpans(spans)) sum += s.end - s.start;
    if (sum > 0) day.apps.push_back({id, sum});
  }
  // Byte order of UTF-8 is the order of the Unicode scalars.
  std::stable_sort(day.apps.begin(), day.apps.end(), [](const MacScreenTimeApp& a, const MacScreenTimeApp& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    return a.bundleID < b.bundleID;
  });
  for (const auto& s : mergedSpans(all)) {
    day.totalSeconds += s.end - s.start;
    for (const auto& [hour, seconds] : hourPieces(calendar, s.start, s.end)) {
      day.hourlySeconds[static_cast<std::size_t>(hour)] += seconds;
    }
  }
  day.lastRecorded = latest;
  return day;
}

std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::readSummaries(const std::vector<TimePoint>& days,
                                                                          TimePoint now,
                                                                          const CivilCalendar& calendar) {
  std::vector<std::pair<TimePoint, TimePoint>> windows;
  for (const auto d : days) {
    const auto next = calendar.addingDays(1, d);
    if (!next) continue;
    const auto end = std::min(*next, now);
    windows.emplace_back(d, end > d ? end : d);
  }
  if (windows.empty()) return std::vector<MacScreenTimeDay>{};
  double from = windows.front().first, to = windows.front().second;
  for (const auto& [s, e] : windows) {
    from = std::min(from, s);
    to = std::max(to, e);
  }
  if (!(to > from)) to = from;
  const auto records = readUsageRecords(database_, from, to, now);
  if (!records) return std::nullopt;
  std::vector<MacScreenTimeDay> out;
  for (const auto& [s, e] : windows) out.push_back(summarizeDay(*records, s, e, calendar, excluded_));
  return out;
}

std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::freshFromCache(const std::vector<TimePoint>& days,
                                                                           TimePoint now) {
  std::lock_guard lock(lock_);
  std::vector<MacScreenTimeDay> out;
  for (const auto d : days) {
    const auto found = summaries_.find(d);
    if (found == summaries_.end()) return std::nullopt;
    const auto readAt = found->second.second;
    if (!(readAt <= now && now - readAt < summaryLifetime)) return std::nullopt;
    out.push_back(found->second.first);
  }
  return out;
}

std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::cachedSummaries(const std::vector<TimePoint>& days,
                                                                            const CivilCalendar& calendar) {
  const auto t = now();
  if (auto cached = freshFromCache(days, t)) return cached;
  const auto probed = probeAccess(database_);
  {
    std::lock_guard lock(lock_);
    access_ = std::pair{probed, t};
  }
  if (probed != MacScreenTimeAccess::granted) return std::nullopt;
  auto summaries = readSummaries(days, t, calendar);
  if (!summaries) return std::nullopt;
  std::lock_guard lock(lock_);
  for (const auto& s : *summaries) {
    std::erase_if(summaries_, [&](const auto& entry) { return t - entry.second.second >= summaryLifetime; });
    summaries_[s.day] = {s, t};
  }
  return summaries;
}

std::optional<MacScreenTimeDay> MacScreenTime::summary(TimePoint date, const CivilCalendar& calendar) {
  const auto result = cachedSummaries({calendar.startOfDay(date)}, calendar);
  if (!result || result->empty()) return std::nullopt;
  return result->front();
}

std::vector<TimePoint> MacScreenTime::recentDayStarts(std::int64_t count, const CivilCalendar& calendar) const {
  const auto today = calendar.startOfDay(now());
  const auto n = std::clamp<std::int64_t>(count, 1, 28);
  std::vector<TimePoint> days;
  for (std::int64_t offset = -(n - 1); offset <= 0; ++offset) {
    if (const auto d = calendar.addingDays(offset, today)) days.push_back(calendar.startOfDay(*d));
  }
  return days;
}

std::optional<std::vector<MacScreenTimeDay>> MacScreenTime::recentDays(std::int64_t count,
                                                                       const CivilCalendar& calendar) {
  return cachedSummaries(recentDayStarts(count, calendar), calendar);
}

void MacScreenTime::summary(TimePoint date, const CivilCalendar& calendar,
                            std::function<void(std::optional<MacScreenTimeDay>)> done) {
  const auto day = calendar.startOfDay(date);
  if (auto cached = freshFromCache({day}, now())) {
    done(cached->front());
    return;
  }
  worker_->post([this, day, calendar, done = std::move(done)] {
    const auto result = cachedSummaries({day}, calendar);
    done(result && !result->empty() ? std::optional(result->front()) : std::nullopt);
  });
}

void MacScreenTime::recentDays(std::int64_t count, const CivilCalendar& calendar,
                               std::function<void(std::optional<std::vector<MacScreenTimeDay>>)> done) {
  auto days = recentDayStarts(count, calendar);
  if (auto cached = freshFromCache(days, now())) {
    done(std::move(cached));
    return;
  }
  worker_->post(
      [this, days = std::move(days), calendar, done = std::move(done)] { done(cachedSummaries(days, calendar)); });
}

double MacScreenTime::averageSeconds(const std::vector<MacScreenTimeDay>& days) {
  double sum = 0;
  int counted = 0;
  for (const auto& d : days) {
    if (d.apps.empty()) continue;
    sum += d.totalSeconds;
    ++counted;
  }
  return counted ? sum / counted : 0;
}

std::optional<std::vector<MacScreenTimeRecord>> MacScreenTime::records(TimePoint from, TimePoint to) {
  if (access() != MacScreenTimeAccess::granted) return std::nullopt;
  return readUsageRecords(database_, from, to, now());
}

std::optional<std::vector<MacKnowledgeStream>> MacScreenTime::streamCounts() {
  if (access() != MacScreenTimeAccess::granted) return std::nullopt;
  return readStreamCounts(database_);
}

void MacScreenTime::records(TimePoint from, TimePoint to,
                            std::function<void(std::optional<std::vector<MacScreenTimeRecord>>)> done) {
  if (access() != MacScreenTimeAccess::granted) {
    done(std::nullopt);
    return;
  }
  recordsWorker_->post(
      [this, from, to, done = std::move(done)] { done(readUsageRecords(database_, from, to, now())); });
}

void MacScreenTime::streamCounts(std::function<void(std::optional<std::vector<MacKnowledgeStream>>)> done) {
  if (access() != MacScreenTimeAccess::granted) {
    done(std::nullopt);
    return;
  }
  recordsWorker_->post([this, done = std::move(done)] { done(readStreamCounts(database_)); });
}

std::optional<std::vector<MacKnowledgeStream>> MacScreenTime::readStreamCounts(const std::filesystem::path& database) {
  if (database.empty()) return std::nullopt;
  const auto base = fileUri(database);
  for (const char* suffix : {"?mode=ro&readonly_shm=1", "?mode=ro"}) {
    sqlite3* db = nullptr;
    const auto address = base + suffix;
    if (sqlite3_open_v2(address.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        !db) {
      sqlite3_close(db);
      continue;
    }
    sqlite3_busy_timeout(db, 300);
    sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::optional<std::vector<MacKnowledgeStream>> streams;
    if (sqlite3_prepare_v2(db,
                           "SELECT ZSTREAMNAME, COUNT(*) FROM ZOBJECT GROUP BY ZSTREAMNAME ORDER BY COUNT(*) DESC "
                           "LIMIT 500",
                           -1, &statement, nullptr) == SQLITE_OK &&
        statement) {
      std::vector<MacKnowledgeStream> list;
      int step = SQLITE_ROW;
      while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) continue;
        const auto* text = sqlite3_column_text(statement, 0);
        if (!text) continue;
        list.push_back({reinterpret_cast<const char*>(text), sqlite3_column_int64(statement, 1)});
      }
      if (step == SQLITE_DONE) streams = std::move(list);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (streams) return streams;
  }
  return std::nullopt;
}

MacScreenTimeBreaks MacScreenTimeBreaks::build(const std::vector<MacScreenTimeRecord>& records, TimePoint from,
                                               TimePoint to, const std::set<std::string>& excluded, double idleSeconds,
                                               double threshold) {
  MacScreenTimeBreaks result;
  std::vector<MacScreenTime::Span> spans;
  std::optional<double> latestEnd;
  for (const auto& r : records) {
    const double s = r.start <= from ? from : r.start;
    const double e = std::min(to, r.end);
    if (!(e > s)) continue;
    latestEnd = latestEnd ? std::max(*latestEnd, e) : e;
    if (excluded.contains(r.bundleID)) continue;
    spans.push_back({s, e});
  }
  const bool away = idleSeconds >= threshold;
  const double cutOff = away ? to - idleSeconds : to;
  // Use that is still going on has no record yet.
  if (latestEnd && *latestEnd < cutOff) spans.push_back({*latestEnd, cutOff});
  std::stable_sort(spans.begin(), spans.end(),
                   [](const MacScreenTime::Span& a, const MacScreenTime::Span& b) { return a.start < b.start; });
  for (const auto& span : spans) {
    if (result.runs.empty() || span.start - result.runs.back().end >= threshold) {
      result.runs.push_back({span.start, span.end});
    } else {
      result.runs.back().end = std::max(result.runs.back().end, span.end);
    }
  }
  for (std::size_t i = 1; i < result.runs.size(); ++i)
    result.breaks.push_back({result.runs[i - 1].end, result.runs[i].start});
  if (!result.runs.empty()) result.firstUse = result.runs.front().start;
  if (away) {
    result.awaySince = result.runs.empty() ? to - idleSeconds : std::max(result.runs.back().end, to - idleSeconds);
  } else if (!result.runs.empty()) {
    result.runStart = result.runs.back().start;
  }
  return result;
}

std::optional<double> MacScreenTimeBreaks::longestBreak() const {
  std::optional<double> longest;
  for (const auto& b : breaks) longest = std::max(longest.value_or(b.end - b.start), b.end - b.start);
  return longest;
}

std::array<std::map<std::string, double>, 24> MacScreenTime::hourlyShares(
    const std::vector<MacScreenTimeRecord>& records, TimePoint from, TimePoint to, const CivilCalendar& calendar,
    const std::set<std::string>& excluded, const std::function<std::string(const std::string&)>& key) {
  std::map<std::string, std::vector<Span>> byApp;
  for (const auto& r : records) {
    if (excluded.contains(r.bundleID)) continue;
    const double s = r.start <= from ? from : r.start;
    const double e = std::min(to, r.end);
    if (!(e > s)) continue;
    byApp[r.bundleID].push_back({s, e});
  }
  std::array<std::map<std::string, double>, 24> shares;
  std::array<double, 24> totals{};
  std::vector<Span> all;
  for (const auto& [id, spans] : byApp) {
    const auto k = key(id);
    for (const auto& span : mergedSpans(spans)) {
      for (const auto& [hour, seconds] : hourPieces(calendar, span.start, span.end)) {
        shares[static_cast<std::size_t>(hour)][k] += seconds;
      }
    }
    all.insert(all.end(), spans.begin(), spans.end());
  }
  for (const auto& span : mergedSpans(all)) {
    for (const auto& [hour, seconds] : hourPieces(calendar, span.start, span.end)) {
      totals[static_cast<std::size_t>(hour)] += seconds;
    }
  }
  for (std::size_t h = 0; h < 24; ++h) {
    double sum = 0;
    for (const auto& [k, v] : shares[h]) sum += v;
    if (sum > 0 && totals[h] < sum) {
      for (auto& [k, v] : shares[h]) v *= totals[h] / sum;
    }
  }
  return shares;
}

}  // namespace quorvale
