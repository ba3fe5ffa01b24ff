#include "QuorvaleKit/calendar/AgendaCall.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cctype>

namespace quorvale {

namespace {

constexpr std::string_view kZoomDomain = "zoom.us";
constexpr std::string_view kZoomGovDomain = "zoomgov.com";
constexpr std::string_view kMeetHost = "meet.google.com";
constexpr std::string_view kTeamsWorkHost = "teams.microsoft.com";
constexpr std::string_view kTeamsPersonalHost = "teams.live.com";
constexpr std::string_view kWebexDomain = "webex.com";
constexpr std::string_view kFaceTimeHost = "facetime.apple.com";
constexpr std::string_view kSafeLinksDomain = "safelinks.protection.outlook.com";
constexpr std::string_view kGoogleDomain = "google.com";

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isHostOrSubdomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

struct Parsed {
  std::string scheme;
  std::string host;
  std::string path;
  std::optional<std::string> query;
};

std::optional<Parsed> parse(const std::string& link) {
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  Parsed p;
  p.scheme = lower(url.scheme().toStdString());
  p.host = lower(url.host(QUrl::FullyEncoded).toStdString());
  p.path = url.path(QUrl::FullyDecoded).toStdString();
  if (url.hasQuery()) p.query = url.query(QUrl::FullyEncoded).toStdString();
  return p;
}

std::vector<std::string> pathSegments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    const std::size_t j = std::min(path.find('/', i), path.size());
    if (j > i) out.push_back(lower(std::string_view(path).substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

std::string percentDecoded(std::string_view s) {
  return QUrl::fromPercentEncoding(QByteArray(s.data(), static_cast<qsizetype>(s.size()))).toStdString();
}

// The decoded value of the first query item named exactly `key`; none when the item has no value.
std::optional<std::string> queryValue(const std::string& query, std::string_view key) {
  std::size_t i = 0;
  while (i <= query.size()) {
    const std::size_t j = std::min(query.find('&', i), query.size());
    const std::string_view item = std::string_view(query).substr(i, j - i);
    const std::size_t eq = item.find('=');
    const std::string name = percentDecoded(item.substr(0, eq));
    if (name == key) {
      if (eq == std::string_view::npos) return std::nullopt;
      return percentDecoded(item.substr(eq + 1));
    }
    i = j + 1;
  }
  return std::nullopt;
}

bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

bool endsLink(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`' ||
         c == '{' || c == '}' || c == '|' || c == '\\' || c == '^';
}

// Punctuation that closes a sentence or a bracket is not part of the link before it.
std::size_t trimTail(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin) {
    const char c = text[end - 1];
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']') {
      if (c == ')' && std::count(text.begin() + begin, text.begin() + end, '(') >=
                          std::count(text.begin() + begin, text.begin() + end, ')'))
        break;
      --end;
    } else {
      break;
    }
  }
  return end;
}

const std::vector<std::string_view>& opaqueSchemes() {
  static const std::vector<std::string_view> schemes = {"mailto", "tel",      "zoommtg",        "zoomus", "msteams",
                                                        "webex",  "facetime", "facetime-audio", "sms",    "callto"};
  return schemes;
}

bool wordStart(std::string_view text, std::size_t i) {
  return i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.' ||
                     text[i - 1] == '-' || text[i - 1] == '@' || text[i - 1] == '/');
}

// A bare host with a dotted name and an alphabetic top-level label, then a path: "zoom.us/j/1".
std::optional<std::size_t> bareHostEnd(std::string_view text, std::size_t i) {
  std::size_t j = i;
  std::size_t dots = 0;
  std::size_t lastDot = std::string_view::npos;
  while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '-' || text[j] == '.')) {
    if (text[j] == '.') {
      ++dots;
      lastDot = j;
    }
    ++j;
  }
  if (dots == 0 || lastDot + 1 >= j) return std::nullopt;
  for (std::size_t k = lastDot + 1; k < j; ++k)
    if (!std::isalpha(static_cast<unsigned char>(text[k]))) return std::nullopt;
  if (j - lastDot - 1 < 2) return std::nullopt;
  return j;
}

}  // namespace

std::vector<FoundLink> findLinks(std::string_view text) {
  std::vector<FoundLink> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isalpha(static_cast<unsigned char>(text[i])) || !wordStart(text, i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && isSchemeChar(text[j])) ++j;
    const std::string scheme = lower(text.substr(i, j - i));
    std::optional<std::string> prefix;
    bool found = false;
    if (j < text.size() && text[j] == ':') {
      const bool hierarchical = text.substr(j).starts_with("://");
      const bool opaque = std::ranges::find(opaqueSchemes(), scheme) != opaqueSchemes().end();
      found = (hierarchical && j + 3 < text.size() && !endsLink(text[j + 3])) ||
              (opaque && j + 1 < text.size() && !endsLink(text[j + 1]));
      if (found) prefix = std::string();
    } else if (scheme.starts_with("www.") && scheme.size() > 4) {
      found = bareHostEnd(text, i).has_value();
      if (found) prefix = std::string("http://");
    } else if (auto hostEnd = bareHostEnd(text, i); hostEnd && *hostEnd < text.size() && text[*hostEnd] == '/') {
      found = true;
      prefix = std::string("http://");
    }
    if (!found) {
      i = j + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !endsLink(text[end])) ++end;
    end = trimTail(text, i, end);
    const std::string candidate = *prefix + std::string(text.substr(i, end - i));
    if (QUrl(QString::fromStdString(candidate), QUrl::StrictMode).isValid()) {
      out.push_back(FoundLink{candidate, i, end});
    }
    i = std::max(end, i + 1);
  }
  return out;
}

const std::vector<AgendaCall::Service>& AgendaCall::allServices() {
  static const std::vector<Service> all = {Service::zoom, Service::googleMeet, Service::teams, Service::webex,
                                           Service::faceTime};
  return all;
}

std::string AgendaCall::rawValue(Service s) {
  switch (s) {
    case Service::zoom:
      return "zoom";
    case Service::googleMeet:
      return "googleMeet";
    case Service::teams:
      return "teams";
    case Service::webex:
      return "webex";
    case Service::faceTime:
      return "faceTime";
  }
  return {};
}

std::optional<AgendaCall::Service> AgendaCall::serviceFromRawValue(std::string_view raw) {
  for (Service s : allServices())
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

std::string AgendaCall::displayName(Service s) {
  switch (s) {
    case Service::zoom:
      return "Zoom";
    case Service::googleMeet:
      return "Google Meet";
    case Service::teams:
      return "Microsoft Teams";
    case Service::webex:
      return "Webex";
    case Service::faceTime:
      return "FaceTime";
  }
  return {};
}

std::string AgendaCall::symbolName(Service s) { return s == Service::faceTime ? "video.fill" : "video"; }

std::optional<AgendaCall> AgendaCall::find(const std::vector<std::optional<std::string>>& texts) {
  for (const auto& text : texts) {
    if (!text || text->empty()) continue;
    for (const FoundLink& link : findLinks(*text)) {
      const std::string inner = unwrapped(link.url);
      if (auto s = serviceFor(inner)) return AgendaCall{*s, inner};
    }
  }
  return std::nullopt;
}

std::string AgendaCall::unwrapped(const std::string& link) {
  const auto parsed = parse(link);
  if (!parsed || parsed->host.empty()) return link;
  std::string_view key;
  if (parsed->host.ends_with(kSafeLinksDomain)) {
    key = "url";
  } else if ((parsed->host == kGoogleDomain || parsed->host == "www." + std::string(kGoogleDomain)) &&
             parsed->path == "/url") {
    key = "q";
  } else {
    return link;
  }
  if (!parsed->query || parsed->query->empty()) return link;
  const auto value = queryValue(*parsed->query, key);
  if (!value) return link;
  const QUrl inner(QString::fromStdString(*value), QUrl::StrictMode);
  if (!inner.isValid() || value->empty()) return link;
  return *value;
}

bool AgendaCall::isOpenable(const std::string& link) {
  const auto parsed = parse(link);
  if (!parsed) return false;
  const std::string& scheme = parsed->scheme;
  if (scheme == "http" || scheme == "https") return !parsed->host.empty();
  return scheme == "zoommtg" || scheme == "zoomus" || scheme == "msteams" || scheme == "webex" ||
         scheme == "facetime" || scheme == "facetime-audio";
}

std::optional<AgendaCall::Service> AgendaCall::serviceFor(const std::string& link) {
  const auto parsed = parse(link);
  if (!parsed) return std::nullopt;
  const std::string& scheme = parsed->scheme;
  if (scheme == "zoommtg" || scheme == "zoomus") return Service::zoom;
  if (scheme == "msteams") return Service::teams;
  if (scheme == "webex") return Service::webex;
  if (scheme == "facetime" || scheme == "facetime-audio") return Service::faceTime;
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string& host = parsed->host;
  if (host.empty()) return std::nullopt;
  const auto segments = pathSegments(parsed->path);
  if (isHostOrSubdomain(host, kZoomDomain) || isHostOrSubdomain(host, kZoomGovDomain)) {
    const std::string first = segments.empty() ? std::string() : segments.front();
    if (first == "j" || first == "my" || first == "w" || first == "wc" || first == "s") return Service::zoom;
    return std::nullopt;
  }
  if (host == kMeetHost) return segments.empty() ? std::nullopt : std::optional(Service::googleMeet);
  if (isHostOrSubdomain(host, kTeamsWorkHost) || isHostOrSubdomain(host, kTeamsPersonalHost)) {
    if (segments.empty() || segments.front() == "meetingoptions") return std::nullopt;
    return Service::teams;
  }
  if (isHostOrSubdomain(host, kWebexDomain)) {
    if (segments.empty() || host.starts_with("help.")) return std::nullopt;
    return Service::webex;
  }
  if (host == kFaceTimeHost) return segments.empty() ? std::nullopt : std::optional(Service::faceTime);
  return std::nullopt;
}

}  // namespace quorvale
