#pragma once
// The kit's one writer for stored JSON that must match byte for byte: compact UTF-8, object keys in
// ascending byte order at every level, "/" written as "\/", dates as seconds since 2001, data as Base64.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct CanonicalJsonError {
  enum class Kind { nonFiniteNumber, invalidUtf8, discardedValue };
  Kind kind;
  std::string message() const;
  friend bool operator==(const CanonicalJsonError&, const CanonicalJsonError&) = default;
};

namespace CanonicalJson {

// The canonical bytes of a JSON value; a binary value is written as its Base64 text.
std::expected<std::string, CanonicalJsonError> write(const nlohmann::json& value);

// A date is a plain number of seconds since 2001-01-01 00:00:00 UTC, fraction kept.
inline nlohmann::json date(TimePoint t) { return t; }
// Any JSON number reads as a date; anything else is none.
std::optional<TimePoint> readDate(const nlohmann::json& value);

// Binary data is standard Base64 text with padding.
std::string base64(std::span<const std::uint8_t> bytes);
// Strict: only the standard alphabet with correct padding; none otherwise.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);
inline nlohmann::json data(std::span<const std::uint8_t> bytes) { return base64(bytes); }
std::optional<std::vector<std::uint8_t>> readData(const nlohmann::json& value);

}  // namespace CanonicalJson
}  // namespace quorvale
