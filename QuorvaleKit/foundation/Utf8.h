#pragma once
// Strict UTF-8 checks: no overlong forms, no surrogates, nothing above U+10FFFF.
// They look at the bytes in place and copy nothing, so they are fit for passwords too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvale {

// Length of the valid UTF-8 sequence at the start of `bytes`; 0 when it is not valid or there are no bytes.
std::size_t utf8SequenceLength(std::span<const std::uint8_t> bytes);
std::size_t utf8SequenceLength(std::string_view text);

bool isValidUtf8(std::span<const std::uint8_t> bytes);

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view bytes);

}  // namespace quorvale
