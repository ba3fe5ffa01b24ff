#include "QuorvaleKit/devtools/Endpoints.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale {

namespace {

using Json = nlohmann::json;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

Url parse(const std::string& text, unsigned int flags = 0) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
  return u;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int v = 0;
      const auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      if (ec == std::errc() && p == s.data() + i + 3) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string stripBrackets(std::string_view host) { return std::string(textpieces::trimmed(host, "[]")); }

bool isIPv4(const std::string& s, in_addr* out = nullptr) {
  in_addr a{};
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  if (out) *out = a;
  return true;
}

bool isIPv6(const std::string& s, in6_addr* out = nullptr) {
  in6_addr a{};
  if (::inet_pton(AF_INET6, s.c_str(), &a) != 1) return false;
  if (out) *out = a;
  return true;
}

bool readsAsOctet(std::string_view piece) {
  if (piece.empty()) return false;
  bool negative = false;
  if (piece.front() == '+' || piece.front() == '-') {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return false;
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || p != piece.data() + piece.size()) return false;
  return negative ? v == 0 : v <= 255;
}

const std::array<std::string_view, 5> kSecretNames{"key", "sig", "auth", "jwt", "code"};
const std::array<std::string_view, 10> kSecretWords{"token",   "secret",  "password",  "passwd",     "apikey",
                                                    "api_key", "api-key", "signature", "credential", "session"};
const std::array<std::string_view, 6> kLocalSuffixes{".localhost", ".local",     ".internal",
                                                     ".lan",       ".home.arpa", ".test"};

}  // namespace

EndpointTransportPolicy EndpointTransportPolicy::fromSettings(const Json& settings) {
  EndpointTransportPolicy policy;
  if (!settings.is_object()) return policy;
  auto boolean = [&](const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
  };
  policy.allowsLocal = boolean(settings, "NSAllowsLocalNetworking");
  // Any of these keys, whatever its value, switches the blanket permission off.
  const bool overridden = settings.contains("NSAllowsLocalNetworking") ||
                          settings.contains("NSAllowsArbitraryLoadsInWebContent") ||
                          settings.contains("NSAllowsArbitraryLoadsForMedia");
  policy.allowsAny = boolean(settings, "NSAllowsArbitraryLoads") && !overridden;
  if (const auto domains = settings.find("NSExceptionDomains"); domains != settings.end() && domains->is_object()) {
    for (const auto& [domain, entry] : domains->items()) {
      if (!entry.is_object() || entry.empty() || !boolean(entry, "NSExceptionAllowsInsecureHTTPLoads")) continue;
      policy.exceptions[lower(domain)] = boolean(entry, "NSIncludesSubdomains");
    }
  }
  return policy;
}

const EndpointTransportPolicy& EndpointTransportPolicy::current() {
  static const EndpointTransportPolicy policy = fromSettings(Json::object());
  return policy;
}

bool EndpointTransportPolicy::allowsPlainHTTP(std::string_view hostText) const {
  const std::string host = lower(stripBrackets(hostText));
  in_addr v4{};
  in6_addr v6{};
  if (host == "localhost") return true;
  if (isIPv4(host, &v4) && (ntohl(v4.s_addr) >> 24) == 127) return true;
  if (isIPv6(host, &v6) && IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  if (allowsAny) return true;
  for (const auto& [domain, subdomains] : exceptions) {
    if (host == domain) return true;
    if (subdomains && host.ends_with("." + domain)) return true;
  }
  if (!allowsLocal) return false;
  if (host.find('.') == std::string::npos) return true;
  if (host.ends_with(".local")) return true;
  return isIPv4(host) || isIPv6(host);
}

namespace EndpointURL {

std::string message(Problem problem) {
  switch (problem) {
    case Problem::notAddress:
      return "Type a web address, like status.example.com/health";
    case Problem::scheme:
      return "Only http and https addresses can be checked";
    case Problem::plainHTTP:
      return "Use https: plain http works only for localhost";
    case Problem::credentials:
      return "Leave out the user name and password";
    case Problem::secret:
      return "Leave out keys and tokens: the address is saved as it is";
    case Problem::duplicate:
      return "That address is on the list already";
    case Problem::full:
      return "That\u2019s as many as one widget checks";
  }
  return {};
}

bool looksLocal(std::string_view text) {
  std::string_view s = text.substr(0, std::min(text.find_first_of("/?#"), text.size()));
  if (const auto at = s.rfind('@'); at != std::string_view::npos) s = s.substr(at + 1);
  if (!s.empty() && s.front() == '[') return true;
  std::string_view first = s;
  // At most one split at ":", dropping empty pieces: a leading ":" leaves the rest as the first piece.
  if (const auto colon = s.find(':'); colon != std::string_view::npos) {
    first = s.substr(0, colon);
    if (first.empty()) first = s.substr(colon + 1);
  }
  const std::string host = lower(first);
  if (host == "localhost") return true;
  for (auto suffix : kLocalSuffixes)
    if (host.ends_with(suffix)) return true;
  if (host.find('.') == std::string::npos) return true;
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (true) {
    const auto dot = host.find('.', begin);
    pieces.push_back(std::string_view(host).substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  return pieces.size() == 4 && std::all_of(pieces.begin(), pieces.end(), readsAsOctet);
}

std::expected<std::string, Problem> check(std::string_view text, const EndpointTransportPolicy& policy) {
  text = textpieces::trimmed(text);
  std::string candidate;
  if (const auto sep = text.find("://"); sep != std::string_view::npos) {
    const std::string scheme = lower(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return std::unexpected(Problem::scheme);
    candidate = std::string(text);
  } else {
    candidate = (looksLocal(text) ? "http://" : "https://") + std::string(text);
  }
  Url url = parse(candidate);
  if (!url) return std::unexpected(Problem::notAddress);
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::unexpected(Problem::notAddress);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(Problem::notAddress);
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD))
    return std::unexpected(Problem::credentials);
  if (const auto query = part(url.get(), CURLUPART_QUERY)) {
    std::size_t begin = 0;
    while (begin <= query->size()) {
      const auto end = std::min(query->find('&', begin), query->size());
      const auto item = std::string_view(*query).substr(begin, end - begin);
      const std::string name = lower(percentDecode(item.substr(0, std::min(item.find('='), item.size()))));
      if (std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end())
        return std::unexpected(Problem::secret);
      for (auto word : kSecretWords)
        if (name.find(word) != std::string::npos) return std::unexpected(Problem::secret);
      begin = end + 1;
    }
  }
  const std::string lowerScheme = lower(*scheme);
  if (lowerScheme == "http" && !policy.allowsPlainHTTP(*host)) return std::unexpected(Problem::plainHTTP);
  curl_url_set(url.get(), CURLUPART_SCHEME, lowerScheme.c_str(), 0);
  curl_url_set(url.get(), CURLUPART_HOST, lower(*host).c_str(), 0);
  if (const auto port = part(url.get(), CURLUPART_PORT)) {
    if ((lowerScheme == "https" && *port == "443") || (lowerScheme == "http" && *port == "80"))
      curl_url_set(url.get(), CURLUPART_PORT, nullptr, 0);
  }
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  const auto built = part(url.get(), CURLUPART_URL);
  if (!built || !isCheckable(*built)) return std::unexpected(Problem::notAddress);
  return *built;
}

bool isCheckable(const std::string& text) {
  Url url = parse(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return false;
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return false;
  const auto s = lower(*scheme);
  return s == "http" || s == "https";
}

std::string displayText(const std::string& text) {
  Url url = parse(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return text;
  std::string out = percentDecode(part(url.get(), CURLUPART_HOST).value_or(""));
  if (const auto port = part(url.get(), CURLUPART_PORT)) out += ":" + *port;
  const auto path = part(url.get(), CURLUPART_PATH).value_or("");
  const auto query = part(url.get(), CURLUPART_QUERY);
  const bool hasQuery = query && !query->empty();
  if (!(path == "/" && !hasQuery)) out += percentDecode(path);
  if (hasQuery) out += "?" + percentDecode(*query);
  return out;
}

std::vector<std::string> decodeList(const std::optional<std::string>& text) {
  if (!text) return {};
  const auto parsed = parseJson(*text);
  if (!parsed || !parsed->is_array()) return {};
  const Json& json = *parsed;
  if (!std::all_of(json.begin(), json.end(), [](const Json& j) { return j.is_string(); })) return {};
  std::vector<std::string> out;
  for (const auto& entry : json) {
    const auto s = entry.get<std::string>();
    if (isCheckable(s)) out.push_back(s);
  }
  return out;
}

std::optional<std::string> encodeList(const std::vector<std::string>& urls) {
  if (urls.empty()) return std::nullopt;
  try {
    return Json(urls).dump();
  } catch (const Json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

}  // namespace EndpointURL

}  // namespace quorvale
