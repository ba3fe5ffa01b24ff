#include "QuorvaleKit/content/ContentText.h"

#include "QuorvaleKit/devtools/TextUnits.h"

namespace quorvale::content {
bool isSpace(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

namespace {

template <class Pred>
std::string trimmedBy(std::string_view text, Pred strip) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto [cp, len] = codePointAt(text, start);
    if (!strip(cp)) break;
    start += len;
  }
  // The end of the last code point that is kept.
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    const auto [cp, len] = codePointAt(text, i);
    i += len;
    if (!strip(cp)) end = i;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace

std::string trimmed(std::string_view text) {
  return trimmedBy(text, [](char32_t c) { return isSpace(c) || isLineBreak(c); });
}

std::string trimmedSpaces(std::string_view text) { return trimmedBy(text, isSpace); }

std::string title(std::string_view text, std::size_t maximum) {
  return textunits::prefixCharacters(trimmed(text), maximum);
}

std::optional<Uuid> readUuid(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return Uuid::parse(value.get_ref<const std::string&>());
}

}  // namespace quorvale::content
