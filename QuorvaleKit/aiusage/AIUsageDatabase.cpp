#include "QuorvaleKit/aiusage/AIUsageDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace {

// SQLite opens the database, its journal and its write-ahead log by name, after any check of ours:
// another program can put a FIFO in any of those places in between, and a plain open would wait
// on it for ever. Every open SQLite makes in this process goes through here instead: it never waits,
// and what it opened is refused unless it can be read without waiting either.
int openNeverWaiting(const char* path, int flags, int mode) {
  const int fd = ::open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  return fd;
}

bool makeSQLiteOpensNeverWait() {
  static std::once_flag once;
  static bool made = false;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    made = vfs != nullptr && vfs->iVersion >= 3 && vfs->xSetSystemCall != nullptr &&
           vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openNeverWaiting)) == SQLITE_OK;
  });
  return made;
}

}  // namespace

std::string AIUsageDatabase::readOnlyUri(const std::filesystem::path& path) { return fileUri(path) + "?mode=ro"; }

std::unique_ptr<AIUsageDatabase> AIUsageDatabase::open(const std::filesystem::path& path) {
  // Only a regular file, and SQLite's own opens of it and of its journal and log never wait.
  if (!makeSQLiteOpensNeverWait() || !openRegularFile(path, LinkPolicy::follow)) return nullptr;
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

AIUsageDatabase::AIUsageDatabase(sqlite3* handle) : handle_(handle) {
  sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, static_cast<int>(kLongestValue));
  // Temporary tables in memory, where the cap below sees them grow, rather than in a file that could fill the disk.
  sqlite3_exec(handle_, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  // Asked every thousand virtual-machine steps, so a query that never ends or never stops growing is stopped.
  sqlite3_progress_handler(handle_, 1000, &AIUsageDatabase::progress, this);
  deadline_ = std::chrono::steady_clock::now();
}

int AIUsageDatabase::progress(void* self) {
  const auto* database = static_cast<const AIUsageDatabase*>(self);
  return std::chrono::steady_clock::now() > database->deadline_ || sqlite3_memory_used() > kMemoryCap;
}

AIUsageDatabase::~AIUsageDatabase() { sqlite3_close(handle_); }

bool AIUsageDatabase::tableExists(std::string_view table) {
  deadline_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(kQuerySeconds));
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
  deadline_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(kQuerySeconds));
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK ||
      statement == nullptr) {
    sqlite3_finalize(statement);
    return false;
  }
  for (std::size_t i = 0; i < parameters.size(); ++i)
    sqlite3_bind_int64(statement, static_cast<int>(i + 1), parameters[i]);
  int status = SQLITE_ROW;
  std::int64_t rows = 0;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    if (++rows > kMostRows) break;
    row(statement);
  }
  sqlite3_finalize(statement);
  return status == SQLITE_DONE;
}

}  // namespace quorvale
