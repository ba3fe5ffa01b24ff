#pragma once
// Reading the tool's answers leniently: a missing or null field is absent, unknown fields are ignored,
// and a present value of the wrong kind spoils the whole answer. Also the web addresses and timestamps in them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale::githubanswers {

using Json = nlohmann::json;

// Thrown while walking an answer when a value has the wrong kind; caught where the answer is decoded.
struct WrongKind : std::runtime_error {
  WrongKind() : std::runtime_error("unexpected JSON kind") {}
};

// How field names are matched: exactly, or after turning snake_case keys into camelCase.
enum class Keys { exact, snakeCase };

std::optional<Json> parse(std::string_view bytes);

// The value of a field, or null when it is missing or JSON null. `object` must be an object.
const Json* field(const Json& object, std::string_view name, Keys keys = Keys::exact);

void requireObject(const Json& value);
const Json* object(const Json& parent, std::string_view name, Keys keys = Keys::exact);
const Json* list(const Json& parent, std::string_view name, Keys keys = Keys::exact);
std::optional<std::string> text(const Json& parent, std::string_view name, Keys keys = Keys::exact);
std::optional<std::int64_t> integer(const Json& parent, std::string_view name, Keys keys = Keys::exact);
std::optional<bool> boolean(const Json& parent, std::string_view name, Keys keys = Keys::exact);

// "display_title" → "displayTitle"; underscores at either end are kept.
std::string camelCased(std::string_view key);

// The earliest date that can be held: the fallback for a missing or unreadable time.
inline constexpr TimePoint kDistantPast = -63114076800.0;

// A timestamp in GitHub's form: 2024-05-01T09:30:00Z or with an offset (+02:00, -0530); fractional seconds allowed.
std::optional<TimePoint> parseTimestamp(std::string_view text);

// An absolute address with a scheme; the parts the readers look at.
struct WebAddress {
  std::string text;
  std::string scheme;
  std::optional<std::string> host;
  std::string path;
  // The path's pieces, percent escapes decoded, empty pieces left out.
  std::vector<std::string> pathComponents() const;
  static std::optional<WebAddress> parse(std::string_view text);
};

// True when the address is https on GitHub's web host or one of its subdomains.
bool isGitHubWebAddress(const WebAddress& address);

}  // namespace quorvale::githubanswers
