#pragma once
// How long each application was used, per day and per hour, read from a usage-knowledge database
// (SQLite) with a short-lived cache. This system keeps no such database, so the process-wide service
// reports it unavailable; a service made on a given file reads it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

class CivilCalendar;
class Worker;

enum class MacScreenTimeAccess : std::uint8_t { granted, needsFullDiskAccess, unavailable };

struct MacScreenTimeApp {
  std::string bundleID;
  double seconds = 0;
  bool operator==(const MacScreenTimeApp&) const = default;
};

struct MacScreenTimeRecord {
  std::string bundleID;
  TimePoint start = 0;
  TimePoint end = 0;
  bool operator==(const MacScreenTimeRecord&) const = default;
};

struct MacScreenTimeDay {
  TimePoint day = 0;
  double totalSeconds = 0;
  std::vector<MacScreenTimeApp> apps;
  std::array<double, 24> hourlySeconds{};
  std::optional<TimePoint> lastRecorded;

  bool isEmpty() const { return apps.empty(); }
  double seconds(std::int64_t ofTop) const;
  bool operator==(const MacScreenTimeDay&) const = default;
};

struct MacKnowledgeStream {
  std::string name;
  std::int64_t rows = 0;
  bool operator==(const MacKnowledgeStream&) const = default;
};

// The runs of continuous use within a span, the breaks between them, and whether the user is away.
struct MacScreenTimeBreaks {
  struct Interval {
    TimePoint start = 0;
    TimePoint end = 0;
    bool operator==(const Interval&) const = default;
  };
  static constexpr double breakThreshold = 600;

  std::optional<TimePoint> firstUse;
  std::vector<Interval> runs;
  std::vector<Interval> breaks;
  std::optional<TimePoint> runStart;   // only while the user is present
  std::optional<TimePoint> awaySince;  // only while the user is away

  // `idleSeconds` is how long the user has been idle at `to`. Excluded applications (the lock
  // screen) still show that the computer was in use up to their end.
  static MacScreenTimeBreaks build(const std::vector<MacScreenTimeRecord>& records, TimePoint from, TimePoint to,
                                   const std::set<std::string>& excluded, double idleSeconds,
                                   double breakThreshold = MacScreenTimeBreaks::breakThreshold);
  std::optional<double> longestBreak() const;
  bool operator==(const MacScreenTimeBreaks&) const = default;
};

class MacScreenTime {
 public:
  struct Span {
    double start = 0;
    double end = 0;
    bool operator==(const Span&) const = default;
  };
  static constexpr double summaryLifetime = 30;
  static constexpr double accessLifetime = 5;
  static constexpr std::int64_t rowLimit = 200'000;

  // `database` empty: there is none, and access is unavailable. `clock` defaults to the system's.
  explicit MacScreenTime(std::filesystem::path database, std::function<TimePoint()> clock = {},
                         std::set<std::string> excluded = excludedBundleIDs());
  ~MacScreenTime();
  MacScreenTime(const MacScreenTime&) = delete;
  MacScreenTime& operator=(const MacScreenTime&) = delete;
  static MacScreenTime& shared();

  // The maker's own applications, the login window and the screen saver never count.
  static std::set<std::string> excludedBundleIDs();

  MacScreenTimeAccess access();
  void resetCache();
  const std::filesystem::path& database() const { return database_; }

  // Blocking reads; the asynchronous ones below run them on the service's own worker.
  std::optional<MacScreenTimeDay> summary(TimePoint date, const CivilCalendar& calendar);
  std::optional<std::vector<MacScreenTimeDay>> recentDays(std::int64_t count, const CivilCalendar& calendar);
  // The result arrives on the service's worker thread; the caller hops to its own.
  void summary(TimePoint date, const CivilCalendar& calendar,
               std::function<void(std::optional<MacScreenTimeDay>)> done);
  void recentDays(std::int64_t count, const CivilCalendar& calendar,
                  std::function<void(std::optional<std::vector<MacScreenTimeDay>>)> done);
  static double averageSeconds(const std::vector<MacScreenTimeDay>& days);

  // The raw records of a span (not clipped) and the database's streams, largest first (at most 500);
  // none without access or when the database cannot be read.
  std::optional<std::vector<MacScreenTimeRecord>> records(TimePoint from, TimePoint to);
  std::optional<std::vector<MacKnowledgeStream>> streamCounts();
  void records(TimePoint from, TimePoint to, std::function<void(std::optional<std::vector<MacScreenTimeRecord>>)> done);
  void streamCounts(std::function<void(std::optional<std::vector<MacKnowledgeStream>>)> done);
  static std::optional<std::vector<MacKnowledgeStream>> readStreamCounts(const std::filesystem::path& database);

  // Per clock hour, each key's seconds of use; where applications overlapped, the shares are scaled
  // down so that an hour never holds more than the time the computer was in use.
  static std::array<std::map<std::string, double>, 24> hourlyShares(
      const std::vector<MacScreenTimeRecord>& records, TimePoint from, TimePoint to, const CivilCalendar& calendar,
      const std::set<std::string>& excluded, const std::function<std::string(const std::string&)>& key);

  // The file's first 16 bytes must be SQLite's header; a refused open means the user must grant access.
  static MacScreenTimeAccess probeAccess(const std::filesystem::path& database);
  // Application-use records overlapping from...to, or none when the database cannot be read.
  static std::optional<std::vector<MacScreenTimeRecord>> readUsageRecords(const std::filesystem::path& database,
                                                                          TimePoint from, TimePoint to, TimePoint now);

  static std::vector<Span> mergedSpans(std::vector<Span> spans);
  static std::vector<std::pair<int, double>> hourPieces(const CivilCalendar& calendar, double start, double end);
  static MacScreenTimeDay summarizeDay(const std::vector<MacScreenTimeRecord>& records, TimePoint windowStart,
                                       TimePoint windowEnd, const CivilCalendar& calendar,
                                       const std::set<std::string>& excluded);

  std::optional<std::vector<MacScreenTimeDay>> cachedSummaries(const std::vector<TimePoint>& days,
                                                               const CivilCalendar& calendar);

 private:
  std::optional<std::vector<MacScreenTimeDay>> readSummaries(const std::vector<TimePoint>& days, TimePoint now,
                                                             const CivilCalendar& calendar);
  std::optional<std::vector<MacScreenTimeDay>> freshFromCache(const std::vector<TimePoint>& days, TimePoint now);
  std::vector<TimePoint> recentDayStarts(std::int64_t count, const CivilCalendar& calendar) const;
  TimePoint now() const { return clock_(); }

  std::filesystem::path database_;
  std::function<TimePoint()> clock_;
  std::set<std::string> excluded_;
  std::mutex lock_;
  std::map<TimePoint, std::pair<MacScreenTimeDay, TimePoint>> summaries_;
  std::optional<std::pair<MacScreenTimeAccess, TimePoint>> access_;
  std::unique_ptr<Worker> worker_;
  std::unique_ptr<Worker> recordsWorker_;
};

}  // namespace quorvale
