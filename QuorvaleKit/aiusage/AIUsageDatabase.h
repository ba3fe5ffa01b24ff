#pragma once
// A read-only connection to another program's SQLite database for the length of one count: opened by a
// percent-encoded "file:" URI with mode=ro (never creating a file), a 500 ms busy timeout, closed on destruction.
// The database is another program's file and may be hostile (a view that recurses for ever): every query has
// a time limit, a cap on SQLite's memory and on the rows it hands over. Once one is opened, every file SQLite
// opens in this process (a database, its journal, its write-ahead log) is opened without waiting, and a FIFO
// or socket in such a place is refused, so swapping one in at any moment cannot hang a count.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvale {

class AIUsageDatabase {
 public:
  static constexpr double kQuerySeconds = 10;
  static constexpr std::int64_t kMemoryCap = 256ll << 20;  // SQLite's own, while a query runs
  static constexpr std::int64_t kMostRows = 200'000;
  static constexpr std::int64_t kLongestValue = 16 << 20;

  // None when no file is at the path or it cannot be opened.
  static std::unique_ptr<AIUsageDatabase> open(const std::filesystem::path& path);
  ~AIUsageDatabase();
  AIUsageDatabase(const AIUsageDatabase&) = delete;
  AIUsageDatabase& operator=(const AIUsageDatabase&) = delete;

  // "file:" and the absolute path with every byte outside the unreserved set and "/" percent-encoded,
  // then "?mode=ro".
  static std::string readOnlyUri(const std::filesystem::path& path);

  bool tableExists(std::string_view table);
  // Runs the statement with the integers bound to ?1, ?2…; each row is handed over as it comes. True when
  // the query ran to its end; false when preparation failed, a step ended in an error, or the query was
  // stopped at one of the limits (what was handed over until then stays handed over).
  bool query(std::string_view sql, const std::vector<std::int64_t>& parameters,
             const std::function<void(sqlite3_stmt*)>& row);

 private:
  explicit AIUsageDatabase(sqlite3* handle);
  static int progress(void* self);
  sqlite3* handle_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace quorvale
