#include "QuorvaleKit/localdev/LocalServers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QUrl>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

// An optional sign, then digits only; none on anything else or an overflow.
std::optional<long long> signedDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> readLink(const std::string& path) {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 1) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return DevTool::repairUtf8(buffer);
}

// A process's file in /proc, or a project's file its owner may have made a FIFO: never waited on, and
// refused when larger than the limit.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  return sysfs::readText(path, limit);
}

bool startsWithAny(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return text.starts_with(p); });
}

}  // namespace

// ---- LocalServer

std::optional<std::string> LocalServer::url() const {
  const std::string text = "http://" + host + ":" + std::to_string(port);
  const QUrl parsed(QString::fromStdString(text), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
  return text;
}

std::string LocalServer::displayName() const {
  if (isService) return LocalServerInspector::serviceName(name);
  return project.value_or(name);
}

std::optional<std::string> LocalServer::appBundlePath() const {
  if (!path) return std::nullopt;
  const auto found = path->find(".app/");
  if (found == std::string::npos) return std::nullopt;
  return path->substr(0, found + 4);
}

// ---- LocalServerInspector

LocalServerInspector LocalServerInspector::live() {
  return {processPath, processArguments, projectOfProcess, [](int pid) { return processStartTime(pid); }};
}

std::optional<std::uint64_t> LocalServerInspector::processStartTime(int pid, const std::string& proc) {
  if (pid < 1) return std::nullopt;
  const auto line = readSmallFile(proc + "/" + std::to_string(pid) + "/stat", 4096);
  if (!line) return std::nullopt;
  // The name in parentheses may hold spaces and parentheses itself; the fields after the last ")" are plain.
  const auto close = line->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line->substr(close + 1));
  std::string field;
  // The state is the third field of the line and the start time the twenty-second.
  for (int index = 3; index <= 22; ++index)
    if (!(fields >> field)) return std::nullopt;
  const auto value = signedDecimal(field);
  if (!value || *value < 0 || field.front() == '+') return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

int LocalServerInspector::signalIfSame(int pid, std::uint64_t started, int signal, const std::string& proc) {
  if (pid < 1) {
    errno = ESRCH;
    return -1;
  }
  // Taken before the check: if the id still names the listed process now, the descriptor holds that very
  // process, and a signal through it cannot reach one that gets the id later.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0 && errno != ENOSYS) return -1;
  int result = -1;
  if (processStartTime(pid, proc) != started) {
    errno = ESRCH;
  } else if (handle >= 0) {
    result = static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
  } else {
    result = ::kill(pid, signal);
  }
  if (handle >= 0) {
    const int saved = errno;
    ::close(handle);
    errno = saved;
  }
  return result;
}

std::optional<std::string> LocalServerInspector::processPath(int pid) {
  if (pid < 1) return std::nullopt;
  return readLink("/proc/" + std::to_string(pid) + "/exe");
}

std::vector<std::string> LocalServerInspector::processArguments(int pid) {
  if (pid < 1) return {};
  const auto data = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline", 1 << 20);
  if (!data || data->empty()) return {};
  std::vector<std::string> arguments;
  std::size_t begin = 0;
  while (begin < data->size()) {
    std::size_t end = data->find('\0', begin);
    if (end == std::string::npos) end = data->size();
    arguments.push_back(DevTool::repairUtf8(data->substr(begin, end - begin)));
    begin = end + 1;
  }
  return arguments;
}

std::optional<std::string> LocalServerInspector::projectOfProcess(int pid) {
  if (pid < 1) return std::nullopt;
  const auto cwd = readLink("/proc/" + std::to_string(pid) + "/cwd");
  if (!cwd) return std::nullopt;
  return projectFor(*cwd);
}

const std::vector<std::string>& LocalServerInspector::projectMarkers() {
  static const std::vector<std::string> markers = {"package.json", ".git",    "Cargo.toml",   "pyproject.toml",
                                                   "go.mod",       "Gemfile", "composer.json"};
  return markers;
}

std::optional<std::string> LocalServerInspector::projectFor(const std::string& folder,
                                                            const std::optional<std::string>& home) {
  const std::string homePath = home.value_or(UserFolders::home().string());
  const auto same = [](const std::string& a, const std::string& b) {
    return !b.empty() && std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
  };
  if (folder.empty() || folder == "/" || same(folder, homePath)) return std::nullopt;
  std::filesystem::path current = std::filesystem::path(folder).lexically_normal();
  if (current.has_filename() == false && current != "/") current = current.parent_path();
  for (int examined = 0; examined < 6; ++examined) {
    const std::string text = current.string();
    if (text == "/" || text.empty() || same(text, homePath)) break;
    if (const auto package = readSmallFile(text + "/package.json", kLargestPackageFile)) {
      const auto json = parseJson(*package);
      if (json && json->is_object()) {
        const auto name = json->find("name");
        if (name != json->end() && name->is_string() && !name->get<std::string>().empty())
          return name->get<std::string>();
      }
    }
    for (const auto& marker : projectMarkers()) {
      std::error_code ec;
      if (std::filesystem::exists(current / marker, ec)) return lastComponent(text);
    }
    current = current.parent_path();
  }
  return lastComponent(folder);
}

bool LocalServerInspector::isContainerEngine(const std::optional<std::string>& path, std::string_view command) {
  static const std::vector<std::string> pathPieces = {"/Docker.app/",         "/OrbStack.app/", "/Rancher Desktop.app/",
                                                      "/Podman Desktop.app/", "/colima",        "/lima"};
  static const std::vector<std::string> commandPrefixes = {"com.docker", "vpnkit",  "limactl", "gvproxy",
                                                           "OrbStack",   "rancher", "podman"};
  if (path) {
    for (const auto& piece : pathPieces)
      if (path->find(piece) != std::string::npos) return true;
  }
  return startsWithAny(command, commandPrefixes);
}

bool LocalServerInspector::isDebuggerPort(int port, const std::vector<std::string>& arguments) {
  static const std::set<std::string> inspectorFlags = {"--inspect", "--inspect-brk", "--inspect-wait",
                                                       "--inspect-port"};
  if (arguments.size() < 2) return false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument.starts_with("--remote-debugging-port")) return true;
    const auto eq = argument.find('=');
    const std::string key(argument.substr(0, eq));
    if (!inspectorFlags.contains(key)) continue;
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : argument.substr(eq + 1);
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (begin <= value.size()) {
      const std::size_t end = std::min(value.find(':', begin), value.size());
      if (end > begin) pieces.push_back(value.substr(begin, end - begin));
      begin = end + 1;
    }
    const auto number = pieces.empty() ? std::nullopt : signedDecimal(pieces.back());
    const bool hit = number ? *number == port : port == 9229;
    if (hit) return true;
  }
  return false;
}

std::optional<std::string> LocalServerInspector::script(const std::vector<std::string>& arguments) {
  static const std::set<std::string> scriptRunners = {"tsx",  "ts-node", "nodemon", "npm", "npx",   "pnpm",
                                                      "yarn", "bun",     "deno",    "uv",  "poetry"};
  if (arguments.size() < 2) return std::nullopt;
  std::vector<std::string> words;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with("-")) words.push_back(lastComponent(arguments[i]));
  }
  if (words.empty() || words[0].empty() || words[0].size() >= 41) return std::nullopt;
  if (scriptRunners.contains(words[0]) && words.size() > 1 && words[1].size() < 31) return words[0] + " " + words[1];
  return words[0];
}

bool LocalServerInspector::isService(std::string_view command, const std::vector<std::string>& arguments) {
  static const std::vector<std::string> servicePrefixes = {
      "postgres",    "mysqld",     "mariadbd",  "redis-server", "redis",     "mongod", "memcached", "adb",
      "ollama",      "clickhouse", "rabbitmq",  "beam.smp",     "epmd",      "minio",  "etcd",      "consul",
      "nats-server", "influxd",    "cockroach", "valkey",       "dragonfly", "sqld",   "neo4j"};
  static const std::vector<std::string> serviceWords = {"elasticsearch", "neo4j",    "kafka",
                                                        "zookeeper",     "rabbitmq", "cassandra"};
  if (startsWithAny(textunits::asciiLower(command), servicePrefixes)) return true;
  std::string joined;
  for (const auto& a : arguments) {
    if (!joined.empty()) joined += ' ';
    joined += a;
  }
  joined = textunits::asciiLower(joined);
  return std::any_of(serviceWords.begin(), serviceWords.end(),
                     [&](const std::string& w) { return joined.find(w) != std::string::npos; });
}

std::string LocalServerInspector::serviceName(std::string_view command) {
  static const std::vector<std::pair<std::string, std::string>> knownServices = {
      {"postgres", "PostgreSQL"}, {"mysqld", "MySQL"},
      {"mariadbd", "MariaDB"},    {"redis", "Redis"},
      {"valkey", "Valkey"},       {"mongod", "MongoDB"},
      {"memcached", "Memcached"}, {"adb", "Android Debug Bridge"},
      {"ollama", "Ollama"},       {"clickhouse", "ClickHouse"},
      {"beam.smp", "Erlang"},     {"epmd", "Erlang"},
      {"minio", "MinIO"},         {"etcd", "etcd"},
      {"consul", "Consul"},       {"nats-server", "NATS"},
      {"influxd", "InfluxDB"},    {"cockroach", "CockroachDB"},
      {"dragonfly", "Dragonfly"}};
  const std::string lowered = textunits::asciiLower(command);
  for (const auto& [prefix, name] : knownServices)
    if (lowered.starts_with(prefix)) return name;
  return std::string(command);
}

// ---- LocalServerScan

const std::vector<std::string>& LocalServerScan::lsofArguments() {
  static const std::vector<std::string> arguments = {"-nP", "-iTCP", "-sTCP:LISTEN", "-F", "pcn"};
  return arguments;
}

const std::set<std::string>& LocalServerScan::ignoredProcesses() {
  static const std::set<std::string> names = {"rapportd",
                                              "ControlCenter",
                                              "sharingd",
                                              "launchd",
                                              "mDNSResponder",
                                              "identityservicesd",
                                              "AirPlayXPCHelper",
                                              "SystemUIServer",
                                              "UserEventAgent",
                                              "remoted",
                                              "WiFiAgent",
                                              "screensharingd",
                                              "ARDAgent",
                                              "netbiosd",
                                              "cupsd",
                                              "Spotify",
                                              "Dropbox",
                                              "figma_agent",
                                              "AdobeIPCBroker",
                                              "Adobe Desktop Service",
                                              "Creative Cloud",
                                              "zoom"};
  return names;
}

const std::vector<std::string>& LocalServerScan::systemPathPrefixes() {
  // The system's own daemons live here; the last two are where systemd keeps its helpers.
  static const std::vector<std::string> prefixes = {"/System/",        "/usr/libexec/",     "/usr/sbin/",   "/sbin/",
                                                    "/Library/Apple/", "/usr/lib/systemd/", "/lib/systemd/"};
  return prefixes;
}

const std::set<std::string>& LocalServerScan::localHosts() {
  static const std::set<std::string> hosts = {"*", "0.0.0.0", "127.0.0.1", "[::]", "[::1]", "localhost"};
  return hosts;
}

const std::vector<std::string>& LocalServerScan::runtimePrefixes() {
  static const std::vector<std::string> prefixes = {"node",     "bun",         "deno", "python", "ruby",  "php",
                                                    "java",     "dotnet",      "beam", "hugo",   "puma",  "uvicorn",
                                                    "gunicorn", "next-server", "vite", "caddy",  "nginx", "httpd"};
  return prefixes;
}

std::optional<std::string> LocalServerScan::locateLsof(const std::optional<std::string>& searchPath) {
  return DevTool::find("lsof", searchPath ? *searchPath : DevTool::searchPath() + ":/usr/sbin:/usr/bin");
}

std::optional<std::vector<LocalServer>> LocalServerScan::scan(const std::optional<std::string>& searchPath) {
  const auto lsof = locateLsof(searchPath);
  if (!lsof) return std::nullopt;
  const auto run = DevTool::run(*lsof, lsofArguments(), std::nullopt, std::nullopt, lsofTimeout);
  if (!run) return std::nullopt;
  return servers(run->text(), LocalServerInspector::live());
}

std::vector<LocalServer> LocalServerScan::scanSockets() {
  return merge(LocalListeners::all(), LocalServerInspector::live());
}

std::vector<LocalServer> LocalServerScan::servers(std::string_view lsofOutput, const LocalServerInspector& inspector) {
  return merge(parseLsof(lsofOutput), inspector);
}

std::vector<LocalListener> LocalServerScan::parseLsof(std::string_view output) {
  std::vector<LocalListener> result;
  LocalListener current;
  bool hasCommand = false;
  const auto flush = [&] {
    if (hasCommand) result.push_back(current);
  };
  std::size_t begin = 0;
  while (begin < output.size()) {
    // Every newline form ends a line: LF, CR, CRLF, VT, FF, NEL, LS, PS.
    std::size_t end = begin;
    std::size_t next = output.size();
    while (end < output.size()) {
      const unsigned char c = static_cast<unsigned char>(output[end]);
      if (c == '\n' || c == '\v' || c == '\f') {
        next = end + 1;
        break;
      }
      if (c == '\r') {
        next = (end + 1 < output.size() && output[end + 1] == '\n') ? end + 2 : end + 1;
        break;
      }
      if (c == 0xC2 && end + 1 < output.size() && static_cast<unsigned char>(output[end + 1]) == 0x85) {
        next = end + 2;
        break;
      }
      if (c == 0xE2 && end + 2 < output.size() && static_cast<unsigned char>(output[end + 1]) == 0x80 &&
          (static_cast<unsigned char>(output[end + 2]) == 0xA8 ||
           static_cast<unsigned char>(output[end + 2]) == 0xA9)) {
        next = end + 3;
        break;
      }
      ++end;
    }
    const std::string_view line = output.substr(begin, end - begin);
    begin = next;
    if (line.empty()) continue;
    const char tag = line.front();
    const std::string_view value = line.substr(1);
    if (tag == 'p') {
      flush();
      current = LocalListener{};
      hasCommand = false;
      const auto pid = signedDecimal(value);
      current.pid = pid && *pid >= INT32_MIN && *pid <= INT32_MAX ? static_cast<int>(*pid) : 0;
    } else if (tag == 'c') {
      current.command = std::string(value);
      hasCommand = true;
    } else if (tag == 'n') {
      if (hasCommand) current.endpoints.emplace_back(value);
    }
  }
  flush();
  return result;
}

std::vector<LocalServer> LocalServerScan::merge(const std::vector<LocalListener>& listeners,
                                                const LocalServerInspector& inspector) {
  std::map<std::string, LocalServer> table;
  for (const auto& listener : listeners) {
    if (listener.pid <= 0 || listener.endpoints.empty()) continue;
    const auto path = inspector.path ? inspector.path(listener.pid) : std::nullopt;
    if (ignoredProcesses().contains(listener.command)) continue;
    if (path && startsWithAny(*path, systemPathPrefixes())) continue;
    if (LocalServerInspector::isContainerEngine(path, listener.command)) continue;
    std::optional<std::vector<std::string>> arguments;
    std::optional<std::optional<std::string>> project;
    std::optional<std::optional<std::uint64_t>> started;
    for (const auto& endpoint : listener.endpoints) {
      const auto colon = endpoint.rfind(':');
      if (colon == std::string::npos || colon + 1 == endpoint.size()) continue;
      const auto port = signedDecimal(std::string_view(endpoint).substr(colon + 1));
      if (!port) continue;
      std::string host = endpoint.substr(0, colon);
      if (localHosts().contains(host)) host = "localhost";
      if (*port < 1024 || *port > 65535) continue;
      const std::string key = std::to_string(listener.pid) + ":" + std::to_string(*port);
      if (const auto found = table.find(key); found != table.end() && found->second.host == "localhost") continue;
      if (!arguments) arguments = inspector.arguments ? inspector.arguments(listener.pid) : std::vector<std::string>{};
      if (LocalServerInspector::isDebuggerPort(static_cast<int>(*port), *arguments)) continue;
      if (!project) project = inspector.project ? inspector.project(listener.pid) : std::nullopt;
      LocalServer server;
      server.pid = listener.pid;
      server.name = listener.command;
      server.port = static_cast<int>(*port);
      server.host = std::move(host);
      server.path = path;
      server.project = *project;
      server.script = LocalServerInspector::script(*arguments);
      server.isService = LocalServerInspector::isService(listener.command, *arguments);
      if (!started) started = inspector.started ? inspector.started(listener.pid) : std::nullopt;
      server.started = *started;
      table[key] = std::move(server);
    }
  }
  std::vector<LocalServer> result;
  result.reserve(table.size());
  for (auto& [key, server] : table) result.push_back(std::move(server));
  std::stable_sort(result.begin(), result.end(), order);
  return result;
}

bool LocalServerScan::order(const LocalServer& a, const LocalServer& b) {
  if (a.isService != b.isService) return !a.isService;
  const bool ra = isRuntime(a.name);
  const bool rb = isRuntime(b.name);
  if (ra != rb) return ra;
  return a.port < b.port;
}

bool LocalServerScan::isRuntime(std::string_view command) {
  return startsWithAny(textunits::asciiLower(command), runtimePrefixes());
}

// ---- LocalListeners

LocalListeners::Source LocalListeners::Source::current() {
  Source s;
  s.uid = static_cast<unsigned>(::getuid());
  return s;
}

std::optional<std::string> LocalListeners::endpoint(std::string_view localAddress, bool ipv6) {
  const auto colon = localAddress.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hex = localAddress.substr(0, colon);
  unsigned port = 0;
  {
    const auto portText = localAddress.substr(colon + 1);
    const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port, 16);
    if (ec != std::errc() || ptr != portText.data() + portText.size() || port > 65535) return std::nullopt;
  }
  // The kernel prints each 32-bit word of the address as it lies in memory, read as a native integer.
  const std::size_t words = ipv6 ? 4 : 1;
  if (hex.size() != words * 8) return std::nullopt;
  std::array<std::uint32_t, 4> raw{};
  for (std::size_t i = 0; i < words; ++i) {
    const auto piece = hex.substr(i * 8, 8);
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + 8, raw[i], 16);
    if (ec != std::errc() || ptr != piece.data() + 8) return std::nullopt;
  }
  std::string host;
  if (ipv6) {
    in6_addr address{};
    std::memcpy(&address, raw.data(), sizeof address);
    if (raw[0] == 0 && raw[1] == 0 && raw[2] == 0 && raw[3] == 0) {
      host = "*";
    } else {
      char text[INET6_ADDRSTRLEN] = {};
      host = ::inet_ntop(AF_INET6, &address, text, sizeof text) ? "[" + std::string(text) + "]" : "[?]";
    }
  } else {
    in_addr address{};
    std::memcpy(&address, raw.data(), sizeof address);
    if (raw[0] == 0) {
      host = "*";
    } else {
      char text[INET_ADDRSTRLEN] = {};
      host = ::inet_ntop(AF_INET, &address, text, sizeof text) ? std::string(text) : "?";
    }
  }
  return host + ":" + std::to_string(port);
}

std::vector<int> LocalListeners::userProcessIDs(const Source& source) {
  std::vector<int> ids;
  DIR* dir = ::opendir(source.proc.c_str());
  if (!dir) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    const auto pid = signedDecimal(entry->d_name);
    if (!pid || *pid <= 0 || *pid > INT32_MAX || entry->d_name[0] == '+') continue;
    struct stat info {};
    if (::stat((source.proc + "/" + entry->d_name).c_str(), &info) != 0) continue;
    if (info.st_uid == source.uid) ids.push_back(static_cast<int>(*pid));
  }
  ::closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::string> LocalListeners::processName(int pid, const Source& source) {
  auto name = readSmallFile(source.proc + "/" + std::to_string(pid) + "/comm", 64);
  if (!name) return std::nullopt;
  if (const auto nul = name->find('\0'); nul != std::string::npos) name->resize(nul);
  while (!name->empty() && name->back() == '\n') name->pop_back();
  if (name->empty()) return std::nullopt;
  return DevTool::repairUtf8(*name);
}

std::vector<LocalListener> LocalListeners::all() {
  Counts counts;
  return all(counts);
}

std::vector<LocalListener> LocalListeners::all(Counts& counts, const Source& source) {
  // Listening sockets by inode, from the kernel's TCP tables (state 0A is LISTEN).
  std::map<unsigned long, std::string> listening;
  for (const bool ipv6 : {false, true}) {
    std::istringstream table(
        sysfs::readText(source.proc + (ipv6 ? "/net/tcp6" : "/net/tcp"), LocalListeners::kLargestSocketTable)
            .value_or(std::string()));
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      if (state != "0A") continue;
      const auto number = signedDecimal(inode);
      const auto text = endpoint(local, ipv6);
      if (number && *number > 0 && text) listening.emplace(static_cast<unsigned long>(*number), *text);
    }
  }

  std::vector<LocalListener> result;
  for (const int pid : userProcessIDs(source)) {
    ++counts.processes;
    const std::string fdFolder = source.proc + "/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fdFolder.c_str());
    if (!dir) continue;
    std::vector<int> fds;
    while (const dirent* entry = ::readdir(dir)) {
      const auto fd = signedDecimal(entry->d_name);
      if (fd && *fd >= 0 && *fd <= INT32_MAX) fds.push_back(static_cast<int>(*fd));
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::vector<std::string> endpoints;
    for (const int fd : fds) {
      ++counts.descriptors;
      const auto target = readLink(fdFolder + "/" + std::to_string(fd));
      if (!target || !target->starts_with("socket:[") || target->back() != ']') continue;
      ++counts.sockets;
      const auto inode = signedDecimal(std::string_view(*target).substr(8, target->size() - 9));
      if (!inode || *inode <= 0) continue;
      if (const auto found = listening.find(static_cast<unsigned long>(*inode)); found != listening.end())
        endpoints.push_back(found->second);
    }
    counts.endpoints += static_cast<long>(endpoints.size());
    if (endpoints.empty()) continue;
    if (auto name = processName(pid, source)) result.push_back({pid, std::move(*name), std::move(endpoints)});
  }
  return result;
}

// ---- LocalServersMonitor

LocalServersMonitor::Services LocalServersMonitor::systemServices() {
  Services s;
  // lsof is not on every Linux desktop; the kernel's socket tables give the same list without it.
  s.scan = []() -> std::optional<std::vector<LocalServer>> {
    if (auto servers = LocalServerScan::scan()) return servers;
    return LocalServerScan::scanSockets();
  };
  s.signal = [](int pid, std::uint64_t started, int sig) {
    return LocalServerInspector::signalIfSame(pid, started, sig);
  };
  s.openUrl = [](const std::string& url) { DevTool::openWithDesktop(url); };
  return s;
}

LocalServersMonitor::LocalServersMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "kit.servers",
               {.plan = [this](const Wanted&) { return plan(); },
                .next = [](const State&, const Wanted&) { return pollInterval; },
                .fold = [](const State& state, Scan scan) { return fold(state, std::move(scan)); },
                .running =
                    [this](bool on) {
                      // A stop drops the scan under way.
                      if (!on) {
                        State stopped = state();
                        stopped.scanning = false;
                        service_.publish(std::move(stopped));
                      }
                    }}) {}

LocalServersMonitor::~LocalServersMonitor() {
  for (const auto& t : delayed_) t->cancel();
}

LocalServersMonitor& LocalServersMonitor::shared() {
  return KitContext::required().service<LocalServersMonitor>([](KitContext& kit) {
    return std::make_unique<LocalServersMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

DemandService<LocalServersMonitor::State, Wanted, LocalServersMonitor::Scan>::ReadStep LocalServersMonitor::plan() {
  // Views show that a scan is under way.
  State scanning = state();
  scanning.scanning = true;
  service_.publish(std::move(scanning));
  return [scan = services_.scan] { return scan(); };
}

LocalServersMonitor::State LocalServersMonitor::fold(const State& state, Scan scan) {
  return {scan ? std::move(*scan) : state.servers, true, false};
}

void LocalServersMonitor::open(const LocalServer& server) {
  if (const auto url = server.url()) services_.openUrl(*url);
}

bool LocalServersMonitor::stop(const LocalServer& server, bool force) {
  if (isDemo()) {
    const std::string id = server.id();
    delayed_.push_back(loop_.schedule(loop_.now() + demoStopDelay, 0, guard_.guarded([this, id] {
      State shown = state();
      std::erase_if(shown.servers, [&](const LocalServer& s) { return s.id() == id; });
      service_.publish(std::move(shown));
    })));
    return true;
  }
  // Without its start time a listed id cannot be told from a process that was given it later.
  if (server.pid < 2 || !server.started) return false;
  if (services_.signal(server.pid, *server.started, force ? SIGKILL : SIGTERM) != 0) return false;
  // What was listed is out of date: scans again even after a scan under way, which may have seen it alive.
  delayed_.push_back(
      loop_.schedule(loop_.now() + stopRescanDelay, 0, guard_.guarded([this] { service_.readAgain(); })));
  return true;
}

bool LocalServersMonitor::isListed(const LocalServer& server) const {
  return std::any_of(servers().begin(), servers().end(),
                     [&](const LocalServer& s) { return s.pid == server.pid && s.started == server.started; });
}

std::vector<LocalServer> LocalServersMonitor::devServers() const {
  std::vector<LocalServer> out;
  std::copy_if(servers().begin(), servers().end(), std::back_inserter(out), [](const auto& s) { return !s.isService; });
  return out;
}

std::vector<LocalServer> LocalServersMonitor::services() const {
  std::vector<LocalServer> out;
  std::copy_if(servers().begin(), servers().end(), std::back_inserter(out), [](const auto& s) { return s.isService; });
  return out;
}

}  // namespace quorvale
