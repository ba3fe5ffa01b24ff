#include "QuorvaleKit/system/linux/SysfsText.h"

#include <charconv>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale::sysfs {

std::optional<std::string> readText(const std::filesystem::path& path, std::size_t maxBytes) {
  // The kernel's links are followed; a FIFO or a device in a tree that is not the kernel's is not read.
  const auto bytes = readWholeFile(path, maxBytes, LinkPolicy::follow);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> readLine(const std::filesystem::path& path) {
  auto text = readText(path);
  if (!text) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string readWord(const std::filesystem::path& path) {
  const auto text = readText(path);
  if (!text) return {};
  constexpr std::string_view blanks = " \t\r\n";
  const auto start = text->find_first_not_of(blanks);
  if (start == std::string::npos) return {};
  return text->substr(start, text->find_first_of(blanks, start) - start);
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  text = textpieces::trimmedFront(text, textpieces::kBlanks);
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || ptr == text.data()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parseSigned(std::string_view text) {
  text = textpieces::trimmedFront(text, textpieces::kBlanks);
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || ptr == text.data()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> readSigned(const std::filesystem::path& path) {
  const auto text = readText(path);
  if (!text) return std::nullopt;
  return parseSigned(*text);
}

std::vector<int> parseCpuList(std::string_view text) {
  std::vector<int> ids;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const auto piece = text.substr(start, end - start);
    const auto dash = piece.find('-');
    const auto first = parseSigned(piece.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parseSigned(piece.substr(dash + 1));
    if (first && last && *first >= 0 && *last >= *first && *last < 65536) {
      for (auto i = *first; i <= *last; ++i) ids.push_back(static_cast<int>(i));
    }
    start = end + 1;
  }
  return ids;
}

}  // namespace quorvale::sysfs
