#include "QuorvaleKit/aiusage/AIUsageDatabaseCounters.h"

#include <sqlite3.h>

#include <cmath>

#include "QuorvaleKit/aiusage/AIUsageDatabase.h"
#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"

namespace quorvale {

namespace {

constexpr std::string_view kOpenCodeTokens =
    "COALESCE(json_extract(data, '$.tokens.input'), 0) + COALESCE(json_extract(data, '$.tokens.output'), 0)\n"
    "+ COALESCE(json_extract(data, '$.tokens.reasoning'), 0) + COALESCE(json_extract(data, '$.tokens.cache.read'), "
    "0)\n"
    "+ COALESCE(json_extract(data, '$.tokens.cache.write'), 0)";
constexpr std::string_view kOpenCodeFullTail = " FROM message WHERE time_created >= ?1 AND ";
constexpr std::string_view kOpenCodeRecentTail =
    " FROM message\nWHERE session_id IN (SELECT id FROM session WHERE time_updated >= ?2) AND time_created >= ?1 AND ";
constexpr std::string_view kOpenCodeRole = "json_extract(data, '$.role') = 'assistant'";

constexpr std::string_view kCopilotQuery =
    "SELECT id, CAST(strftime('%s', created_at) AS INTEGER), COALESCE(input_tokens, 0) + COALESCE(output_tokens, 0)\n"
    "FROM assistant_usage_events WHERE id > ?1 AND CAST(strftime('%s', created_at) AS INTEGER) >= ?2";

}  // namespace

AIUsageDatabaseCounter::AIUsageDatabaseCounter(AIUsageTool tool, std::filesystem::path database)
    : tool_(tool), database_(std::move(database)) {}

bool AIUsageDatabaseCounter::accepts(std::string_view path) const {
  const std::string name = "/" + database_.filename().string();
  return path.ends_with(name) || path.ends_with(name + "-wal");
}

AIUsageTokenUse AIUsageOpenCodeCounter::count(const ChangedPaths& changed, TimePoint now) {
  const double start = AIUsageTokenUse::countingStart(now);
  const auto startMs = static_cast<std::int64_t>(start * 1000);
  const auto nowMs = static_cast<std::int64_t>(toUnixSeconds(now) * 1000);
  if (const auto database = AIUsageDatabase::open(database_)) {
    std::string sql = "SELECT id, time_created, " + std::string(kOpenCodeTokens);
    std::vector<std::int64_t> parameters{startMs};
    if (!changed || !lastAsked_) {
      replies_ = {};
      sql += kOpenCodeFullTail;
    } else {
      sql += kOpenCodeRecentTail;
      parameters.push_back(*lastAsked_ - 600'000);
    }
    sql += kOpenCodeRole;
    const bool done = database->query(sql, parameters, [this](sqlite3_stmt* row) {
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      const int length = sqlite3_column_bytes(row, 0);
      const std::int64_t created = sqlite3_column_int64(row, 1);
      const std::int64_t tokens = sqlite3_column_int64(row, 2);
      if (id == nullptr || tokens <= 0) return;
      replies_.record({id, static_cast<std::size_t>(length)}, created / 60'000, tokens);
    });
    if (done) lastAsked_ = nowMs;
  }
  auto minutes = replies_.minutes(static_cast<std::int64_t>(std::trunc(start / 60)));
  return finishCount(minutes, now);
}

void AIUsageOpenCodeCounter::reset() {
  replies_ = {};
  lastAsked_.reset();
}

AIUsageTokenUse AIUsageCopilotCounter::count(const ChangedPaths& changed, TimePoint now) {
  const double start = AIUsageTokenUse::countingStart(now);
  if (!changed) {
    minutes_.clear();
    lastRow_ = 0;
  }
  if (const auto database = AIUsageDatabase::open(database_);
      database && database->tableExists("assistant_usage_events")) {
    database->query(kCopilotQuery, {lastRow_, static_cast<std::int64_t>(std::trunc(start))}, [this](sqlite3_stmt* row) {
      const std::int64_t id = sqlite3_column_int64(row, 0);
      const std::int64_t seconds = sqlite3_column_int64(row, 1);
      const std::int64_t tokens = sqlite3_column_int64(row, 2);
      if (tokens > 0) minutes_[seconds / 60] = addTokens(minutes_[seconds / 60], tokens);
      lastRow_ = std::max(lastRow_, id);
    });
  }
  return finishCount(minutes_, now);
}

void AIUsageCopilotCounter::reset() {
  minutes_.clear();
  lastRow_ = 0;
}

}  // namespace quorvale
