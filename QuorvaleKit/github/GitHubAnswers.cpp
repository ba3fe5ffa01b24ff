#include "QuorvaleKit/github/GitHubAnswers.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/github/GitHubCLI.h"

namespace quorvale::githubanswers {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10); }

// Characters an address may hold as they stand (unreserved, reserved, and the percent sign of an escape).
bool isAddressCharacter(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return allowed.find(c) != std::string_view::npos;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(int year, int month) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads exactly `count` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<Json> parse(std::string_view bytes) { return parseJson(bytes); }

std::string camelCased(std::string_view key) {
  const std::size_t first = key.find_first_not_of('_');
  if (first == std::string_view::npos) return std::string(key);
  const std::size_t last = key.find_last_not_of('_');
  std::string out(key.substr(0, first));
  bool upper = false;
  for (std::size_t i = first; i <= last; ++i) {
    if (key[i] == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[i]))) : key[i];
    upper = false;
  }
  out += key.substr(last + 1);
  return out;
}

void requireObject(const Json& value) {
  if (!value.is_object()) throw WrongKind();
}

const Json* field(const Json& object, std::string_view name, Keys keys) {
  requireObject(object);
  const Json* found = nullptr;
  if (keys == Keys::exact) {
    auto it = object.find(std::string(name));
    if (it != object.end()) found = &*it;
  } else {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (camelCased(it.key()) == name) {
        found = &it.value();
        break;
      }
    }
  }
  return found && !found->is_null() ? found : nullptr;
}

const Json* object(const Json& parent, std::string_view name, Keys keys) {
  const Json* value = field(parent, name, keys);
  if (value && !value->is_object()) throw WrongKind();
  return value;
}

const Json* list(const Json& parent, std::string_view name, Keys keys) {
  const Json* value = field(parent, name, keys);
  if (value && !value->is_array()) throw WrongKind();
  return value;
}

std::optional<std::string> text(const Json& parent, std::string_view name, Keys keys) {
  const Json* value = field(parent, name, keys);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw WrongKind();
  return value->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& parent, std::string_view name, Keys keys) {
  const Json* value = field(parent, name, keys);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw WrongKind();
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_float()) {
    // A whole number written with a fraction part (3.0) still counts; 3.5 or 1e30 do not.
    const double d = value->get<double>();
    if (std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
      return static_cast<std::int64_t>(d);
  }
  throw WrongKind();
}

std::optional<bool> boolean(const Json& parent, std::string_view name, Keys keys) {
  const Json* value = field(parent, name, keys);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw WrongKind();
  return value->get<bool>();
}

std::optional<TimePoint> parseTimestamp(std::string_view t) {
  const auto year = digits(t, 0, 4);
  if (!year || t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  const auto month = digits(t, 5, 2), day = digits(t, 8, 2);
  const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (!month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59)
    return std::nullopt;
  std::size_t at = 19;
  double fraction = 0;
  if (t[at] == '.') {
    ++at;
    double scale = 0.1;
    const std::size_t start = at;
    while (at < t.size() && isDigit(t[at])) {
      fraction += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  int offset = 0;
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int sign = t[at] == '-' ? -1 : 1;
    const auto oh = digits(t, at + 1, 2);
    if (!oh) return std::nullopt;
    std::size_t next = at + 3;
    if (next < t.size() && t[next] == ':') ++next;
    const auto om = digits(t, next, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + *om * 60);
    at = next + 2;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  const double unix =
      static_cast<double>(daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day))) * 86400.0 +
      *hour * 3600.0 + *minute * 60.0 + *second + fraction - offset;
  return fromUnixSeconds(unix);
}

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isAddressCharacter(text[i])) return std::nullopt;
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  WebAddress address;
  address.text = std::string(text);
  address.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  const std::size_t tail = rest.find_first_of("?#");
  std::string_view hierarchy = rest.substr(0, tail);
  if (hierarchy.starts_with("//")) {
    hierarchy.remove_prefix(2);
    const std::size_t slash = hierarchy.find('/');
    std::string_view authority = hierarchy.substr(0, slash);
    hierarchy = slash == std::string_view::npos ? std::string_view{} : hierarchy.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with('[')) {
      const std::size_t close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = host.substr(0, close + 1);
    } else if (const std::size_t port = host.find(':'); port != std::string_view::npos) {
      for (char c : host.substr(port + 1))
        if (!isDigit(c)) return std::nullopt;
      host = host.substr(0, port);
    }
    if (!host.empty()) address.host = std::string(host);
  }
  address.path = std::string(hierarchy);
  return address;
}

std::vector<std::string> WebAddress::pathComponents() const {
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    std::string piece;
    for (std::size_t i = begin; i < end; ++i) {
      if (path[i] == '%' && i + 2 < end && isHex(path[i + 1]) && isHex(path[i + 2])) {
        piece += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
        i += 2;
      } else {
        piece += path[i];
      }
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    begin = end + 1;
  }
  return out;
}

bool isGitHubWebAddress(const WebAddress& address) {
  if (address.scheme != "https" || !address.host) return false;
  const std::string& host = *address.host;
  const std::string_view web = GitHubCLI::kWebHost;
  return host == web ||
         (host.size() > web.size() + 1 && host.ends_with(web) && host[host.size() - web.size() - 1] == '.');
}

}  // namespace quorvale::githubanswers
