#include "QuorvaleKit/devtools/Containers.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/foundation/TextUnits.h"

extern char** environ;

namespace quorvale {

namespace {

using Json = nlohmann::json;

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Splits at every line break people use: LF, CR, VT, FF, NEL, LS and PS; empty lines are dropped.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  auto cut = [&](std::size_t end, std::size_t width) {
    if (end > start) out.push_back(s.substr(start, end - start));
    i = end + width;
    start = i;
  };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      cut(i, 1);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      cut(i, 2);
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      cut(i, 3);
    } else {
      ++i;
    }
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::int64_t> readDecimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

int stateGroup(EngineContainer::State s) {
  using S = EngineContainer::State;
  if (s == S::running || s == S::restarting || s == S::paused) return 0;
  if (s == S::created) return 1;
  return 2;
}

std::string stringField(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string sha256Hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The tool's own settings, which the user may keep as links; a FIFO there is never waited on.
std::optional<Json> readJsonFile(const std::string& path) {
  const auto bytes = readWholeFile(path, ContainerEngine::kLargestSettingsFile, LinkPolicy::follow);
  if (!bytes) return std::nullopt;
  return parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// ---- records

std::string ContainerPortMapping::text() const { return host + ":" + std::to_string(port); }

std::optional<std::string> ContainerPortMapping::url() const {
  const std::string scheme = (port == 443 || port == 8443) ? "https" : "http";
  const std::string text = scheme + "://" + host + ":" + std::to_string(port);
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  const bool ok = curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(u);
  if (!ok) return std::nullopt;
  return text;
}

std::vector<ContainerPortMapping> ContainerPortMapping::parse(std::string_view text) {
  std::vector<ContainerPortMapping> result;
  for (auto piece : textpieces::split(text, ",", textpieces::Empty::drop)) {
    piece = textpieces::trimmed(piece, textpieces::kBlanks);
    const auto arrow = piece.find("->");
    if (arrow == std::string_view::npos) continue;  // exposed, not published
    if (endsWith(piece, "/udp") || endsWith(piece, "/sctp")) continue;
    const auto published = piece.substr(0, arrow);
    const auto colon = published.rfind(':');
    if (colon == std::string_view::npos) continue;
    std::string host(textpieces::trimmed(published.substr(0, colon), "[]"));
    if (host.empty() || host == "0.0.0.0" || host == "127.0.0.1" || host.find(':') != std::string::npos)
      host = "localhost";
    std::vector<std::int64_t> numbers;
    for (auto n : textpieces::split(published.substr(colon + 1), "-", textpieces::Empty::drop))
      if (auto v = readDecimal(n)) numbers.push_back(*v);
    if (numbers.empty()) continue;
    const std::int64_t first = numbers.front(), last = numbers.back();
    // A range is shown as at most eight ports; a first port at the very top of the range cannot be stepped.
    if (first > std::numeric_limits<std::int64_t>::max() - 7) continue;
    const std::int64_t upTo = std::min(std::max(first, last), first + 7);
    for (std::int64_t port = first; port <= upTo; ++port) {
      ContainerPortMapping m{host, port};
      if (std::find(result.begin(), result.end(), m) == result.end()) result.push_back(std::move(m));
    }
  }
  return result;
}

std::string_view stateText(EngineContainer::State state) {
  using S = EngineContainer::State;
  switch (state) {
    case S::running:
      return "running";
    case S::restarting:
      return "restarting";
    case S::paused:
      return "paused";
    case S::created:
      return "created";
    case S::exited:
      return "exited";
    case S::dead:
      return "dead";
    case S::removing:
      return "removing";
    case S::unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<EngineContainer::State> stateFromText(std::string_view text) {
  for (int i = 0; i <= static_cast<int>(EngineContainer::State::unknown); ++i) {
    const auto s = static_cast<EngineContainer::State>(i);
    if (stateText(s) == text) return s;
  }
  return std::nullopt;
}

EngineContainer::State stateFromStatusText(std::string_view status) {
  using S = EngineContainer::State;
  if (startsWith(status, "Up")) return status.find("(Paused)") != std::string_view::npos ? S::paused : S::running;
  if (startsWith(status, "Restarting")) return S::restarting;
  if (startsWith(status, "Exited")) return S::exited;
  if (startsWith(status, "Created")) return S::created;
  if (startsWith(status, "Dead")) return S::dead;
  if (startsWith(status, "Removal")) return S::removing;
  return S::unknown;
}

bool EngineContainer::canStop() const {
  return state == State::running || state == State::restarting || state == State::paused;
}
bool EngineContainer::canStart() const { return state == State::created || state == State::exited; }
bool EngineContainer::isUnhealthy() const { return textunits::containsIgnoringCase(status, "(unhealthy)"); }
bool EngineContainer::needsAttention() const {
  return state == State::restarting || state == State::paused || (state == State::running && isUnhealthy());
}

std::string EngineContainer::shortImage() const {
  std::string_view text(image);
  if (const auto at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  if (startsWith(text, "sha256:")) return textunits::prefixCharacters(text.substr(7), 12);
  const auto pieces = textpieces::split(text, "/", textpieces::Empty::drop);
  const std::string_view piece = pieces.empty() ? text : pieces.back();
  const auto colon = piece.rfind(':');
  if (colon == std::string_view::npos) return std::string(piece);
  const auto tag = piece.substr(colon + 1);
  if (tag == "latest" || textunits::characterCount(tag) >= 15) return std::string(piece.substr(0, colon));
  return std::string(piece);
}

std::optional<EngineContainer> EngineContainer::fromJsonLine(std::string_view line) {
  const auto parsed = parseJson(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& json = *parsed;
  const auto idIt = json.find("ID");
  if (idIt == json.end() || !idIt->is_string() || idIt->get<std::string>().empty()) return std::nullopt;
  EngineContainer c;
  c.id = textunits::prefixCharacters(idIt->get<std::string>(), 12);
  const std::string namesText = stringField(json, "Names");
  const auto names = textpieces::split(namesText, ",", textpieces::Empty::drop);
  c.name = names.empty() ? c.id : std::string(names.front());
  c.image = stringField(json, "Image");
  c.status = stringField(json, "Status");
  c.state = stateFromText(asciiLower(stringField(json, "State"))).value_or(stateFromStatusText(c.status));
  c.ports = ContainerPortMapping::parse(stringField(json, "Ports"));
  c.project = ContainerEngine::labelValue("com.docker.compose.project", stringField(json, "Labels"));
  return c;
}

bool EngineContainer::comesBefore(const EngineContainer& x, const EngineContainer& y) {
  const int gx = stateGroup(x.state), gy = stateGroup(y.state);
  if (gx != gy) return gx < gy;
  return textunits::standardCompare(x.name, y.name) < 0;
}

void EngineContainer::sort(std::vector<EngineContainer>& containers) {
  std::stable_sort(containers.begin(), containers.end(), comesBefore);
}

std::string_view actionText(EngineContainerAction action) {
  switch (action) {
    case EngineContainerAction::start:
      return "start";
    case EngineContainerAction::stop:
      return "stop";
    case EngineContainerAction::restart:
      return "restart";
  }
  return "start";
}

std::optional<EngineContainerAction> actionFromText(std::string_view text) {
  for (auto a : {EngineContainerAction::start, EngineContainerAction::stop, EngineContainerAction::restart})
    if (actionText(a) == text) return a;
  return std::nullopt;
}

std::string_view actionTitle(EngineContainerAction action) {
  switch (action) {
    case EngineContainerAction::start:
      return "Start";
    case EngineContainerAction::stop:
      return "Stop";
    case EngineContainerAction::restart:
      return "Restart";
  }
  return "";
}

std::string_view actionSymbolName(EngineContainerAction action) {
  switch (action) {
    case EngineContainerAction::start:
      return "play.fill";
    case EngineContainerAction::stop:
      return "stop.fill";
    case EngineContainerAction::restart:
      return "arrow.clockwise";
  }
  return "";
}

std::string_view actionBusyTitle(EngineContainerAction action) {
  switch (action) {
    case EngineContainerAction::start:
      return "Starting\u2026";
    case EngineContainerAction::stop:
      return "Stopping\u2026";
    case EngineContainerAction::restart:
      return "Restarting\u2026";
  }
  return "";
}

EngineContainerFailure EngineContainerFailure::fromMessage(std::string_view message) {
  std::vector<std::string_view> lines;
  for (auto line : splitLines(message))
    if (auto t = textpieces::trimmed(line, textpieces::kBlanks); !t.empty()) lines.push_back(t);
  if (lines.empty()) return {ContainerEngine::kFailureNoReason, ContainerEngine::kFailureNoReason};
  std::string full;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) full += '\n';
    full += lines[i];
  }
  std::string_view first = lines.front();
  for (std::string_view prefix : {"Error response from daemon: ", "Error: ", "error: "})
    if (startsWith(first, prefix)) first.remove_prefix(prefix.size());
  std::string line(first);
  if (textunits::characterCount(line) >= 45) {
    const auto lastSep = line.rfind(": ");
    if (lastSep != std::string::npos) {
      std::string last = line.substr(lastSep + 2);
      if (textunits::characterCount(last) >= 12) line = last;
    }
  }
  return {textunits::upperFirst(line), full};
}

// ---- discovery

EngineHost EngineHost::current() {
  EngineHost host;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos)
      host.environment.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  host.home = host.variable("HOME");
  return host;
}

std::string EngineHost::variable(const std::string& name) const {
  const auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

namespace ContainerEngine {

const std::vector<std::string>& listArguments() {
  static const std::vector<std::string> arguments{"ps", "--all", "--size=false", "--format", "{{json .}}"};
  return arguments;
}

const DevTool::Environment& dockerEnvironment() {
  static const DevTool::Environment environment =
      DevTool::environment({{"DOCKER_CLI_HINTS", "false"}, {"DOCKER_CLI_HOOKS", "false"}});
  return environment;
}

double actionTimeout(EngineContainerAction action) { return action == EngineContainerAction::start ? 60.0 : 90.0; }

std::vector<std::string> cliCandidates(const EngineHost& host) {
  std::vector<std::string> candidates = DevTool::onSearchPath(host.variable("PATH"), "docker");
  for (const auto& dir : host.toolDirectories) candidates.push_back(dir + "/docker");
  if (!host.home.empty()) {
    candidates.push_back(host.home + "/.docker/bin/docker");
    candidates.push_back(host.home + "/.local/bin/docker");
  }
  return candidates;
}

std::optional<std::string> cliPath(const EngineHost& host) { return DevTool::firstExecutable(cliCandidates(host)); }

std::optional<EngineSocket> socketPath(const EngineHost& host) {
  if (const auto dockerHost = host.variable("DOCKER_HOST"); !dockerHost.empty()) {
    if (startsWith(dockerHost, "unix://")) return EngineSocket{dockerHost.substr(7), false};
    return std::nullopt;  // a network endpoint: the tool talks to it itself
  }
  std::string config = host.variable("DOCKER_CONFIG");
  if (config.empty()) config = host.home + "/.docker";
  std::string context = host.variable("DOCKER_CONTEXT");
  if (context.empty()) {
    if (auto json = readJsonFile(config + "/config.json"); json && json->is_object()) {
      const auto it = json->find("currentContext");
      if (it != json->end() && it->is_string()) context = it->get<std::string>();
    }
  }
  if (context.empty() || context == "default") {
    // The system engine first, then an engine the user runs without root.
    std::vector<std::string> candidates{host.systemSocket};
    if (const auto runtime = host.variable("XDG_RUNTIME_DIR"); !runtime.empty()) {
      candidates.push_back(runtime + "/docker.sock");
      candidates.push_back(runtime + "/podman/podman.sock");
    }
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (exists(candidates[i])) return EngineSocket{candidates[i], i > 0};
    return EngineSocket{host.systemSocket, false};
  }
  const auto meta = readJsonFile(config + "/contexts/meta/" + sha256Hex(context) + "/meta.json");
  if (!meta || !meta->is_object()) return std::nullopt;
  const auto endpoints = meta->find("Endpoints");
  if (endpoints == meta->end() || !endpoints->is_object()) return std::nullopt;
  const auto docker = endpoints->find("docker");
  if (docker == endpoints->end() || !docker->is_object()) return std::nullopt;
  const auto hostValue = docker->find("Host");
  if (hostValue == docker->end() || !hostValue->is_string()) return std::nullopt;
  const auto text = hostValue->get<std::string>();
  if (!startsWith(text, "unix://")) return std::nullopt;
  return EngineSocket{text.substr(7), false};
}

ContainerEngineKind engineKind(const std::string& cli, const std::optional<std::string>& socket) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(cli, ec), ec).string();
  if (ec) resolved = cli;
  const auto contains = [](std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
  };
  if (contains(resolved, "/.orbstack/")) return ContainerEngineKind::orbStack;
  if (socket && contains(*socket, "/.orbstack/")) return ContainerEngineKind::orbStack;
  if (contains(resolved, "/docker-desktop/")) return ContainerEngineKind::dockerDesktop;
  if (socket && (contains(*socket, "/.docker/desktop/") || contains(*socket, "/.docker/run/")))
    return ContainerEngineKind::dockerDesktop;
  return ContainerEngineKind::other;
}

bool isListening(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  bool listening = true;
  if (socketPath.size() < sizeof(address.sun_path)) {
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
      listening = !(errno == ENOENT || errno == ENOTDIR || errno == ECONNREFUSED);
  }
  ::close(fd);
  return listening;
}

std::vector<EngineApplication> applications(ContainerEngineKind kind) {
  const EngineApplication docker{"Docker Desktop", "docker-desktop"};
  const EngineApplication orb{"OrbStack", "orbstack"};
  if (kind == ContainerEngineKind::orbStack) return {orb, docker};
  return {docker, orb};
}

std::optional<std::string> findDesktopEntry(const std::string& desktopId, const EngineHost& host) {
  std::string dataHome = host.variable("XDG_DATA_HOME");
  if (dataHome.empty() && !host.home.empty()) dataHome = host.home + "/.local/share";
  std::string dataDirs = host.variable("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  std::vector<std::string> dirs;
  if (!dataHome.empty()) dirs.push_back(dataHome);
  for (auto d : textpieces::split(dataDirs, ":", textpieces::Empty::drop)) dirs.emplace_back(d);
  for (const auto& d : dirs) {
    const std::string path = d + "/applications/" + desktopId + ".desktop";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return std::nullopt;
}

std::vector<EngineContainer> parseListing(std::string_view text) {
  std::vector<EngineContainer> out;
  for (auto line : splitLines(text))
    if (auto c = EngineContainer::fromJsonLine(line)) out.push_back(std::move(*c));
  return out;
}

std::optional<std::string> labelValue(std::string_view key, std::string_view labels) {
  const std::string needle = std::string(key) + "=";
  std::size_t from = 0;
  while (true) {
    const auto at = labels.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || labels[at - 1] == ',') {
      const auto valueStart = at + needle.size();
      const auto valueEnd = std::min(labels.find(',', valueStart), labels.size());
      if (valueEnd == valueStart) return std::nullopt;
      return std::string(labels.substr(valueStart, valueEnd - valueStart));
    }
    from = at + needle.size();
  }
}

namespace {
DevTool::Environment toolEnvironment(const std::optional<std::string>& socket) {
  auto env = dockerEnvironment();
  if (socket) env["DOCKER_HOST"] = "unix://" + *socket;
  return env;
}
}  // namespace

ContainerEngineScan scan(const EngineHost& host) {
  const auto cli = cliPath(host);
  if (!cli) return ContainerEngineScan::notInstalled();
  const auto socket = socketPath(host);
  const auto kind = engineKind(*cli, socket ? std::optional(socket->path) : std::nullopt);
  const auto pointAt = socket && socket->discovered ? std::optional(socket->path) : std::nullopt;
  if (socket && !isListening(socket->path)) return ContainerEngineScan::stopped(*cli, kind, pointAt);
  const auto run = DevTool::run(*cli, listArguments(), toolEnvironment(pointAt), std::nullopt, kListTimeout);
  if (!run) return ContainerEngineScan::stopped(*cli, kind, pointAt);
  if (run->timedOut) return ContainerEngineScan::noAnswer();
  if (run->status != 0) return ContainerEngineScan::stopped(*cli, kind, pointAt);
  return ContainerEngineScan::running(*cli, kind, parseListing(run->text()), pointAt);
}

std::optional<std::string> perform(EngineContainerAction action, const std::string& id, const std::string& cli,
                                   const std::optional<std::string>& socket) {
  // Only a plain identifier reaches the tool: never an option or a name pattern.
  if (id.empty() ||
      !std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::string(kFailureUnknownContainer);
  const auto run = DevTool::run(cli, {std::string(actionText(action)), id}, toolEnvironment(socket), std::nullopt,
                                actionTimeout(action));
  if (!run) return std::string(kFailureNotRun);
  if (run->timedOut) return std::string(kFailureTimedOut);
  if (run->status != 0) return run->errors;
  return std::nullopt;
}

}  // namespace ContainerEngine

}  // namespace quorvale
