#include "QuorvaleKit/aiusage/AIUsageDatabase.h"

#include <sqlite3.h>

#include <system_error>

#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

std::string AIUsageDatabase::readOnlyUri(const std::filesystem::path& path) { return fileUri(path) + "?mode=ro"; }

std::unique_ptr<AIUsageDatabase> AIUsageDatabase::open(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return nullptr;
  sqlite3* handle = nullptr;
  const int status = sqlite3_open_v2(readOnlyUri(path).c_str(), &handle,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (status != SQLITE_OK) {
    sqlite3_close(handle);
    return nullptr;
  }
  sqlite3_busy_timeout(handle, 500);
  return std::unique_ptr<AIUsageDatabase>(new AIUsageDatabase(handle));
}

AIUsageDatabase::~AIUsageDatabase() { sqlite3_close(handle_); }

bool AIUsageDatabase::tableExists(std::string_view table) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &statement,
                         nullptr) != SQLITE_OK ||
      statement == nullptr) {
    sqlite3_finalize(statement);
    return false;
  }
  sqlite3_bind_text(statement, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  const bool found = sqlite3_step(statement) == SQLITE_ROW;
  while (sqlite3_step(statement) == SQLITE_ROW) {
  }
  sqlite3_finalize(statement);
  return found;
}

bool AIUsageDatabase::query(std::string_view sql, const std::vector<std::int64_t>& parameters,
                            const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK ||
      statement == nullptr) {
    sqlite3_finalize(statement);
    return false;
  }
  for (std::size_t i = 0; i < parameters.size(); ++i)
    sqlite3_bind_int64(statement, static_cast<int>(i + 1), parameters[i]);
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
  sqlite3_finalize(statement);
  return status == SQLITE_DONE;
}

}  // namespace quorvale
