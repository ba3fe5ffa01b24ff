#include "QuorvaleKit/foundation/PlatformWords.h"

#include <cctype>

namespace quorvale {

namespace {

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<PlatformWord> macWordIn(std::string_view text) {
  for (const PlatformWord& word : kPlatformWords) {
    const std::string_view mac = word.mac;
    for (std::size_t at = 0; at + mac.size() <= text.size(); ++at) {
      if (!sameIgnoringCase(text.substr(at, mac.size()), mac)) continue;
      // A word starting or ending in a letter must not run on into one ("Mac" is not "machine").
      const bool startsClear = at == 0 || !isWordByte(mac.front()) || !isWordByte(text[at - 1]);
      const std::size_t end = at + mac.size();
      const bool endsClear = end == text.size() || !isWordByte(mac.back()) || !isWordByte(text[end]);
      if (startsClear && endsClear) return word;
    }
  }
  return std::nullopt;
}

}  // namespace quorvale
