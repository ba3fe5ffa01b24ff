#pragma once
// Small reading and text rules the shared content documents have in common.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale::content {

// Unicode space separators and the tab; line breaks (LF, VT, FF, CR, NEL, LS, PS).
bool isSpace(char32_t c);
bool isLineBreak(char32_t c);
// The code point at `i` and its length in bytes; a malformed byte reads as U+FFFD of length one.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t i);

// Without Unicode white space and line breaks at either end.
std::string trimmed(std::string_view text);
// Without spaces and tabs at either end; line breaks stay.
std::string trimmedSpaces(std::string_view text);
// Trimmed, then cut to its first `maximum` user-perceived characters (the cut is not trimmed again).
std::string title(std::string_view text, std::size_t maximum);

// "YYYY-MM-DDTHH:MM:SS" with "Z" or an offset ("+HH:MM", "+HHMM"), no fractional seconds; none otherwise.
std::optional<TimePoint> parseIso8601(std::string_view text);

// A UUID stored as text; none for anything else.
std::optional<Uuid> readUuid(const nlohmann::json& value);
inline nlohmann::json uuidJson(const Uuid& id) { return id.string(); }

// The member when the object has it and it is not null.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace quorvale::content
