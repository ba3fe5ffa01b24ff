#include "QuorvaleKit/devtools/ContainerSocket.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/foundation/TextUnits.h"

namespace quorvale {

namespace {

using Json = nlohmann::json;

enum class Exchange { answered, absent, failed };

struct Reply {
  std::string body;
  bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* reply = static_cast<Reply*>(userData);
  const std::size_t n = size * count;
  if (reply->body.size() + n > ContainerSocket::kMaxAnswer) {
    reply->tooLarge = true;
    return 0;  // ends the transfer
  }
  reply->body.append(data, n);
  return n;
}

Exchange fetch(const std::string& socketPath, double timeout, long& status, Reply& reply) {
  CURL* curl = curl_easy_init();
  if (!curl) return Exchange::failed;
  // A limit of zero or less fails as soon as anything has to be waited for.
  const long ms = timeout > 0 ? static_cast<long>(std::ceil(timeout * 1000.0)) : 1;
  curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, socketPath.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, "http://docker/containers/json");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  const CURLcode rc = curl_easy_perform(curl);
  long osErrno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  curl_easy_cleanup(curl);
  // The engine speaks HTTP/1; any other answer is not the engine's.
  if (rc == CURLE_OK && version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return Exchange::failed;
  if (rc == CURLE_OK) return Exchange::answered;
  if (rc == CURLE_COULDNT_CONNECT && (osErrno == ENOENT || osErrno == ENOTDIR || osErrno == ECONNREFUSED))
    return Exchange::absent;
  return Exchange::failed;
}

std::string stringOr(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<ContainerPortMapping> ports(const Json& list) {
  std::vector<ContainerPortMapping> out;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto publicPort = entry.find("PublicPort");
    const auto type = entry.find("Type");
    if (publicPort == entry.end() || !publicPort->is_number_integer() || publicPort->get<std::int64_t>() <= 0) continue;
    if (type == entry.end() || !type->is_string()) continue;
    std::string t = type->get<std::string>();
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t != "tcp") continue;
    std::string host(textpieces::trimmed(stringOr(entry, "IP"), "[]"));
    if (host.empty() || host == "0.0.0.0" || host == "127.0.0.1" || host.find(':') != std::string::npos)
      host = "localhost";
    ContainerPortMapping m{host, publicPort->get<std::int64_t>()};
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(std::move(m));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.port != b.port ? a.port < b.port : a.host < b.host; });
  return out;
}

std::optional<EngineContainer> container(const Json& object) {
  const std::string fullId = stringOr(object, "Id");
  if (fullId.empty()) return std::nullopt;
  EngineContainer c;
  c.id = textunits::prefixCharacters(fullId, 12);
  if (const auto names = object.find("Names");
      names != object.end() && names->is_array() && !names->empty() && names->front().is_string()) {
    c.name = names->front().get<std::string>();
    if (!c.name.empty() && c.name.front() == '/') c.name.erase(0, 1);
  }
  if (c.name.empty()) c.name = c.id;
  c.image = stringOr(object, "Image");
  c.status = stringOr(object, "Status");
  std::string state = stringOr(object, "State");
  std::transform(state.begin(), state.end(), state.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  c.state = stateFromText(state).value_or(stateFromStatusText(c.status));
  if (const auto p = object.find("Ports"); p != object.end() && p->is_array()) c.ports = ports(*p);
  if (const auto labels = object.find("Labels"); labels != object.end() && labels->is_object()) {
    const std::string project = stringOr(*labels, "com.docker.compose.project");
    if (!project.empty()) c.project = project;
  }
  return c;
}

}  // namespace

namespace ContainerSocket {

std::optional<std::vector<EngineContainer>> parseContainers(std::string_view json) {
  const auto parsed = parseJson(json);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<EngineContainer> list;
  for (const auto& element : *parsed)
    if (element.is_object())
      if (auto c = container(element)) list.push_back(std::move(*c));
  EngineContainer::sort(list);
  return list;
}

std::vector<EngineContainer> containers(std::string_view json) {
  return parseContainers(json).value_or(std::vector<EngineContainer>{});
}

bool isEngineInstalled(const EngineHost& host) {
  if (ContainerEngine::cliPath(host)) return true;
  for (const auto& app : ContainerEngine::applications(ContainerEngineKind::other))
    if (ContainerEngine::findDesktopEntry(app.desktopId, host)) return true;
  return false;
}

ContainerSocketScan scan(const std::optional<std::string>& socketPath, double timeout, const EngineHost& host) {
  using O = ContainerSocketScan::Outcome;
  struct stat st {};
  if (socketPath && ::lstat(socketPath->c_str(), &st) == 0) {
    long status = 0;
    Reply reply;
    switch (fetch(*socketPath, timeout, status, reply)) {
      case Exchange::absent:
        return {O::stopped, {}};
      case Exchange::failed:
        return {O::noAnswer, {}};
      case Exchange::answered:
        break;
    }
    if (status != 200) return {O::noAnswer, {}};
    auto list = parseContainers(reply.body);
    if (!list) return {O::noAnswer, {}};
    return {O::running, std::move(*list)};
  }
  return {isEngineInstalled(host) ? O::stopped : O::notInstalled, {}};
}

ContainerSocketScan scan(double timeout) {
  const auto host = EngineHost::current();
  const auto socket = ContainerEngine::socketPath(host);
  return scan(socket ? std::optional(socket->path) : std::nullopt, timeout, host);
}

}  // namespace ContainerSocket

}  // namespace quorvale
