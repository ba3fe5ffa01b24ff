#pragma once
// Text measured the way people see it (grapheme clusters), case-blind search and the file-browser name order.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvale::textunits {

std::size_t characterCount(std::string_view text);
// The first `count` characters (all of the text when it is shorter).
std::string prefixCharacters(std::string_view text, std::size_t count);
// The first character in its full upper-case form, the rest unchanged.
std::string upperFirst(std::string_view text);
bool containsIgnoringCase(std::string_view text, std::string_view needle);
// A–Z lowered, every other byte kept: for tool names, file suffixes and other ASCII words, whatever the locale.
std::string asciiLower(std::string_view text);
// Negative, zero or positive: case-blind and aware of numbers within names.
int standardCompare(std::string_view a, std::string_view b);

}  // namespace quorvale::textunits
