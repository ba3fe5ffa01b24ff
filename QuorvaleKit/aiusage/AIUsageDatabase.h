#pragma once
// A read-only connection to another program's SQLite database for the length of one count: opened by a
// percent-encoded "file:" URI with mode=ro (never creating a file), a 500 ms busy timeout, closed on destruction.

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
  // the query ran to its end; false when preparation failed or a step ended in an error.
  bool query(std::string_view sql, const std::vector<std::int64_t>& parameters,
             const std::function<void(sqlite3_stmt*)>& row);

 private:
  explicit AIUsageDatabase(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_;
};

}  // namespace quorvale
