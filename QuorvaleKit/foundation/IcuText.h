#pragma once
// The one way between our UTF-8 strings and ICU's UTF-16 ones, for every file that hands text to ICU.
// A byte that starts no valid UTF-8 sequence arrives in ICU as U+FFFD.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace quorvale::icutext {

icu::UnicodeString unicode(std::string_view text);
std::string utf8(const icu::UnicodeString& text);

}  // namespace quorvale::icutext
