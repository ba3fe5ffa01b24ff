#include "QuorvaleKit/aiusage/AIUsageCodex.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/LineReader.h"

namespace quorvale::AIUsageCodex {

namespace {

namespace fs = std::filesystem;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<double> modified(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Digit runs compare as numbers, so "20.11.0" comes after "9.8.1".
bool numericLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      auto x = a.substr(i, ie - i), y = b.substr(j, je - j);
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// The entry with the greatest name, hidden ones left out; ties keep the first listed.
std::optional<fs::path> greatestEntry(const fs::path& folder) {
  std::error_code error;
  std::optional<fs::path> best;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with('.')) continue;
    if (!best || name > best->filename().string()) best = entry.path();
  }
  return best;
}

std::string applicationVersion() {
  const auto version = QCoreApplication::instance() ? QCoreApplication::applicationVersion().toStdString() : "";
  return version.empty() ? "0.1" : version;
}

bool writeLine(int fd, const nlohmann::json& message) {
  const std::string text = message.dump() + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::optional<std::string> codexPlanName(const std::string& plan) {
  const auto text = textunits::asciiLower(plan);
  if (text == "free") return "Free";
  if (text == "go") return "Go";
  if (text == "plus") return "Plus";
  if (text == "pro" || text == "prolite" || text == "promax") return "Pro";
  if (text == "team") return "Team";
  if (text == "edu" || text == "edu_plus" || text == "edu_pro") return "Edu";
  if (text == "unknown" || text.empty()) return std::nullopt;
  if (text.starts_with("ent")) return "Enterprise";
  if (text.contains("business")) return "Business";
  return std::nullopt;
}

AIUsageReport decodeCodexLimits(const nlohmann::json& object, std::optional<TimePoint> asOf,
                                AIUsageReport::Source source, bool camelCase) {
  AIUsageReport report;
  report.tool = AIUsageTool::codex;
  report.asOf = asOf;
  report.source = source;
  const auto key = [camelCase](const char* snake, const char* camel) { return camelCase ? camel : snake; };
  if (const auto* plan = member(object, key("plan_type", "planType")); plan && plan->is_string())
    report.plan = codexPlanName(plan->get<std::string>());
  for (const char* which : {"primary", "secondary"}) {
    const auto* window = member(object, which);
    if (!window || !window->is_object() || window->empty()) continue;
    const auto used = AIUsageJSONValue::number(member(*window, key("used_percent", "usedPercent")));
    if (!used) continue;
    AIUsageLimit limit;
    limit.used = *used;
    if (const auto minutes = AIUsageJSONValue::number(member(*window, key("window_minutes", "windowDurationMins")));
        minutes && std::isfinite(*minutes) && std::abs(*minutes) < 1e15)
      limit.windowMinutes = static_cast<std::int64_t>(std::trunc(*minutes));
    if (const auto resets = AIUsageJSONValue::number(member(*window, key("resets_at", "resetsAt")))) {
      limit.resetsAt = fromUnixSeconds(*resets);
    } else if (const auto left = AIUsageJSONValue::number(member(*window, key("resets_in_seconds", "resetsInSeconds")));
               left && asOf) {
      limit.resetsAt = *asOf + *left;
    }
    limit.notStarted = source == AIUsageReport::Source::live && limit.used < 0.5 && limit.windowMinutes &&
                       limit.resetsAt && asOf &&
                       std::abs((*limit.resetsAt - *asOf) - static_cast<double>(*limit.windowMinutes) * 60) < 120;
    report.limits.push_back(limit);
  }
  if (const auto* credits = member(object, "credits"); credits && credits->is_object()) {
    const auto* has = member(*credits, key("has_credits", "hasCredits"));
    if (has && has->is_boolean() && has->get<bool>()) {
      const auto* unlimited = member(*credits, "unlimited");
      const auto* balance = member(*credits, "balance");
      if (unlimited && unlimited->is_boolean() && unlimited->get<bool>()) {
        report.credits = "Unlimited";
      } else if (balance && balance->is_string()) {
        report.credits = balance->get<std::string>();
      }
    }
  }
  return report;
}

std::string codexSearchPath(const fs::path& home, const char* inherited) {
  std::vector<std::string> parts{"/opt/homebrew/bin",
                                 "/usr/local/bin",
                                 (home / ".local/bin").string(),
                                 (home / ".volta/bin").string(),
                                 (home / ".bun/bin").string(),
                                 (home / ".npm-global/bin").string()};
  std::error_code error;
  std::optional<std::string> newest;
  for (const auto& entry : fs::directory_iterator(home / ".nvm/versions/node", error)) {
    const auto name = entry.path().filename().string();
    if (!newest || numericLess(*newest, name)) newest = name;
  }
  if (newest) parts.push_back((home / ".nvm/versions/node" / *newest / "bin").string());
  const std::string path = inherited ? inherited : "/usr/bin:/bin:/usr/sbin:/sbin";
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find(':', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ":") + part;
  return joined;
}

std::optional<std::string> codexExecutable(const fs::path& home, const char* inheritedPath) {
  for (const auto& candidate : {std::string("/opt/homebrew/bin/codex"), std::string("/usr/local/bin/codex"),
                                (home / ".local/bin/codex").string(), (home / ".npm-global/bin/codex").string(),
                                (home / ".bun/bin/codex").string(), (home / ".codex/bin/codex").string(),
                                (home / ".volta/bin/codex").string(), (home / ".local/share/pnpm/codex").string()})
    if (isExecutableFile(candidate)) return candidate;
  // Linux installs put it on the search path as often as in these folders.
  return DevTool::find("codex", codexSearchPath(home, inheritedPath));
}

std::optional<fs::path> newestCodexLog(const fs::path& sessions) {
  auto folder = std::optional<fs::path>(sessions);
  for (int level = 0; level < 3 && folder; ++level) folder = greatestEntry(*folder);
  if (!folder) return std::nullopt;
  std::error_code error;
  std::optional<fs::path> best;
  double bestTime = -INFINITY;
  for (const auto& entry : fs::directory_iterator(*folder, error)) {
    if (entry.path().extension() != ".jsonl") continue;
    const double time = modified(entry.path()).value_or(-INFINITY);
    if (!best || time > bestTime) {
      best = entry.path();
      bestTime = time;
    }
  }
  return best;
}

void Log::scan(const fs::path& sessions, const std::optional<std::string>& hint) {
  const std::string prefix = sessions.string();
  std::optional<std::string> chosen;
  if (hint && hint->ends_with(".jsonl") && hint->starts_with(prefix)) {
    if (hint == path) {
      chosen = hint;
    } else {
      const double hinted = modified(*hint).value_or(-INFINITY);
      const double followed = path ? modified(*path).value_or(-INFINITY) : -INFINITY;
      chosen = !path || hinted >= followed ? hint : path;
    }
  } else if (path) {
    chosen = path;
  }
  std::error_code error;
  if (!chosen || !fs::exists(*chosen, error)) {
    const auto newest = newestCodexLog(sessions);
    if (!newest) return;
    chosen = newest->string();
  }
  if (chosen != path) {
    path = chosen;
    offset = 0;
  }
  // Codex's own files, followed when linked; what is no regular file is not read (a FIFO never blocks).
  const auto file = openRegularFile(*path, LinkPolicy::follow);
  if (!file) return;
  const int fd = file->fd();
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    offset = 0;
    return;
  }
  const auto size = static_cast<std::uint64_t>(end);
  if (size < offset) offset = 0;
  std::uint64_t start;
  if (offset > 0 && size - offset <= kCatchUp) {
    start = offset;
    if (size == offset) return;
  } else {
    start = size > kTail ? size - kTail : 0;
    if (size == 0) return;
  }
  std::string bytes(size - start, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  const auto last = bytes.rfind('\n');
  if (bytes.empty() || last == std::string::npos) return;
  offset = start + last + 1;
  std::string_view text(bytes.data(), last);
  while (!text.empty()) {
    const auto cut = text.rfind('\n');
    const std::string_view line = cut == std::string_view::npos ? text : text.substr(cut + 1);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(0, cut);
    if (line.empty() || line.size() > kLongestLine) continue;
    if (!line.contains(R"("rate_limits")") || !line.contains(R"("token_count")")) continue;
    const auto json = parseJson(line);
    if (!json || !json->is_object()) continue;
    const auto* payload = member(*json, "payload");
    if (!payload || !payload->is_object()) continue;
    const auto* type = member(*payload, "type");
    const auto* rateLimits = member(*payload, "rate_limits");
    if (!type || *type != "token_count" || !rateLimits || !rateLimits->is_object()) continue;
    std::optional<TimePoint> asOf;
    if (const auto* stamp = member(*json, "timestamp"); stamp && stamp->is_string())
      if (const auto seconds = AIUsageJSONLine::parseISODate(stamp->get<std::string>()))
        asOf = fromUnixSeconds(*seconds);
    if (!asOf)
      if (const auto seconds = modified(*path)) asOf = fromUnixSeconds(*seconds);
    auto fresh = decodeCodexLimits(*rateLimits, asOf, AIUsageReport::Source::log, false);
    if (fresh.limits.empty()) continue;
    if (!report || fresh.asOf.value_or(-INFINITY) >= report->asOf.value_or(-INFINITY)) report = std::move(fresh);
    return;
  }
}

std::optional<AIUsageReport> readCodexRateLimits(const std::string& executable, const std::string& clientName,
                                                 const std::string& clientTitle, const fs::path& home, double timeout) {
  // A write to a child that has gone away must not end the application.
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return std::nullopt;
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto environment = DevTool::environment({});
  environment["PATH"] = codexSearchPath(home, std::getenv("PATH"));
  const auto pid = DevTool::start(executable, {"app-server"}, environment,
                                  DevTool::Streams{toChild[0], fromChild[1], devNull}, home.string());
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (devNull >= 0) ::close(devNull);
  if (!pid) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return std::nullopt;
  }
  const int input = toChild[1];
  const int output = fromChild[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);

  writeLine(input,
            {{"id", 1},
             {"method", "initialize"},
             {"params",
              {{"clientInfo", {{"name", clientName}, {"title", clientTitle}, {"version", applicationVersion()}}}}}});
  std::optional<AIUsageReport> result;
  LineReader lines(kLongestReply);
  bool finished = false;
  while (!finished) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{output, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[65536];
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child's output ended
    for (const auto& line : lines.append(std::string_view(chunk, static_cast<std::size_t>(got)))) {
      if (finished) break;
      const auto json = parseJson(line);
      if (!json || !json->is_object()) continue;
      const auto* id = member(*json, "id");
      if (!id || !id->is_number()) continue;
      if (*id == 1) {
        writeLine(input, {{"method", "initialized"}});
        writeLine(
            input,
            {{"id", 2}, {"method", "account/rateLimits/read"}, {"params", {{"excludeResetCreditDetails", true}}}});
      } else if (*id == 2) {
        finished = true;
        const auto* reply = member(*json, "result");
        const auto* rateLimits = reply ? member(*reply, "rateLimits") : nullptr;
        if (reply && reply->is_object() && rateLimits && rateLimits->is_object())
          result = decodeCodexLimits(*rateLimits, systemNow(), AIUsageReport::Source::live, true);
      }
    }
  }
  ::close(input);
  ::close(output);
  // The child and anything it started end with its group, and it is always reaped.
  ::kill(-*pid, SIGTERM);
  int status = 0;
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (true) {
    const pid_t done = ::waitpid(*pid, &status, WNOHANG);
    if (done == *pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= grace) {
      ::kill(-*pid, SIGKILL);
      while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(10'000);
  }
  return result;
}

}  // namespace quorvale::AIUsageCodex
