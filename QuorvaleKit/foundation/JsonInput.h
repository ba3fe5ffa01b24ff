#pragma once
// Parsing JSON read from files that anyone could have written: a document nested deeper than the
// limit is refused before it is built, so nothing that walks it later can run out of stack.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quorvale {

// Far deeper than any stored document of ours, far shallower than what overflows a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Whether no array or object in the text opens more than maxDepth levels deep (strings skipped).
// Says nothing about whether the text is JSON.
bool jsonNestsWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The parsed value; none when the text is not JSON or nests too deep.
std::optional<nlohmann::json> parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace quorvale
