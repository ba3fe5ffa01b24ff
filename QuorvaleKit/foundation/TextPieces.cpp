#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale::textpieces {

std::string_view trimmedFront(std::string_view text, std::string_view drop) {
  const auto first = text.find_first_not_of(drop);
  return first == std::string_view::npos ? text.substr(text.size()) : text.substr(first);
}

std::string_view trimmedBack(std::string_view text, std::string_view drop) {
  const auto last = text.find_last_not_of(drop);
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view trimmed(std::string_view text, std::string_view drop) {
  return trimmedBack(trimmedFront(text, drop), drop);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator, Empty empty) {
  std::vector<std::string_view> pieces;
  const auto add = [&](std::string_view piece) {
    if (empty == Empty::keep || !piece.empty()) pieces.push_back(piece);
  };
  if (separator.empty()) {
    add(text);
    return pieces;
  }
  std::size_t begin = 0;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, begin)) {
    add(text.substr(begin, at - begin));
    begin = at + separator.size();
  }
  add(text.substr(begin));
  return pieces;
}

}  // namespace quorvale::textpieces
