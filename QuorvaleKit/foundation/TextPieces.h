#pragma once
// Trimming and splitting bytes at ASCII characters, for files and program output read line by line: the
// pieces are views into the text. Trims by Unicode properties are in TextOrder (trimWhitespace, trimWhere).

#include <string_view>
#include <vector>

namespace quorvale::textpieces {

// Space and tab.
inline constexpr std::string_view kBlanks = " \t";
// The C locale's white space: space, tab, line feed, carriage return, vertical tab and form feed.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\v\f";
inline constexpr std::string_view kLineBreaks = "\r\n";

// `text` without the leading and trailing bytes found in `drop`; bytes of UTF-8 sequences are never
// dropped by an ASCII set.
std::string_view trimmed(std::string_view text, std::string_view drop = kAsciiSpace);
std::string_view trimmedFront(std::string_view text, std::string_view drop = kAsciiSpace);
std::string_view trimmedBack(std::string_view text, std::string_view drop = kAsciiSpace);

enum class Empty { keep, drop };
// The pieces between the occurrences of `separator`. Kept, the empty pieces make one more piece than
// there are separators (an empty text is one empty piece); dropped, only the non-empty pieces remain. An
// empty separator splits nothing.
std::vector<std::string_view> split(std::string_view text, std::string_view separator, Empty empty = Empty::keep);

}  // namespace quorvale::textpieces
