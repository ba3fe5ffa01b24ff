#include "QuorvaleKit/content/SharedColors.h"

#include <algorithm>
#include <stdexcept>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale {
namespace {

// One code point from UTF-8, advancing `i`; none for a malformed sequence.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The digit in upper case (full-width forms stay full-width), or none when it is not a hexadecimal digit.
std::optional<char32_t> upperHexDigit(char32_t c) {
  if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F')) return c;
  if (c >= U'a' && c <= U'f') return c - (U'a' - U'A');
  if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26)) return c;
  if (c >= 0xFF41 && c <= 0xFF46) return c - 0x20;
  return std::nullopt;
}

std::vector<std::string> splitCommas(std::string_view text) {
  const auto pieces = textpieces::split(text, ",", textpieces::Empty::drop);
  return {pieces.begin(), pieces.end()};
}

std::vector<std::string> validColours(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts)
    if (auto c = SharedColors::normalizedHex(t)) out.push_back(std::move(*c));
  return out;
}

}  // namespace

std::optional<std::string> SharedColors::normalizedHex(std::string_view text) {
  // Line breaks are not trimmed: a colour text ending in one is not a colour.
  text = textpieces::trimmed(text, textpieces::kBlanks);
  if (text.empty()) return std::nullopt;
  if (text.starts_with('#')) text.remove_prefix(1);
  std::string out = "#";
  std::size_t i = 0, count = 0;
  while (i < text.size()) {
    auto cp = nextCodePoint(text, i);
    if (!cp) return std::nullopt;
    auto digit = upperHexDigit(*cp);
    if (!digit || ++count > 6) return std::nullopt;
    appendUtf8(out, *digit);
  }
  if (count != 6) return std::nullopt;
  return out;
}

std::vector<std::string> SharedColors::normalized(const std::vector<std::string>& colours) {
  std::vector<std::string> out;
  for (const auto& text : colours) {
    if (out.size() >= maximumCount) break;
    auto c = normalizedHex(text);
    if (c && std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(std::move(*c));
  }
  return out;
}

std::vector<std::string> SharedColors::merged(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::vector<std::string>> valid;
  std::size_t depth = 0;
  for (const auto& list : lists) {
    valid.push_back(validColours(list));
    depth = std::max(depth, valid.back().size());
  }
  std::vector<std::string> interleaved;
  for (std::size_t pos = 0; pos < depth; ++pos)
    for (const auto& list : valid)
      if (pos < list.size()) interleaved.push_back(list[pos]);
  return normalized(interleaved);
}

void SharedColors::add(std::string_view colour) {
  auto c = normalizedHex(colour);
  if (!c) return;
  std::vector<std::string> next{*c};
  for (auto& old : recent)
    if (old != *c) next.push_back(std::move(old));
  if (next.size() > maximumCount) next.resize(maximumCount);
  recent = std::move(next);
}

std::vector<std::string> SharedColors::islandColors(const std::optional<std::string>& text) {
  if (!text) return {};
  return validColours(splitCommas(*text));
}

std::optional<std::vector<std::string>> SharedColors::dockColors(const nlohmann::json& record) {
  if (!record.is_object() || record.empty()) return std::nullopt;
  const auto kind = record.find("kind");
  if (kind == record.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "colorPicker")
    return std::nullopt;
  const auto options = record.find("options");
  if (options == record.end() || !options->is_object()) return std::nullopt;
  const auto colours = options->find("colors");
  if (colours == options->end() || !colours->is_string()) return std::nullopt;
  auto valid = validColours(splitCommas(colours->get_ref<const std::string&>()));
  if (valid.empty()) return std::nullopt;
  return valid;
}

std::vector<std::vector<std::string>> SharedColors::dockColorLists(const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  auto parsed = parseJson(*bytes);
  if (!parsed || !parsed->is_array()) return {};
  if (!std::all_of(parsed->begin(), parsed->end(), [](const nlohmann::json& e) { return e.is_object(); })) return {};
  std::vector<std::vector<std::string>> lists;
  for (const auto& record : *parsed)
    if (auto list = dockColors(record)) lists.push_back(std::move(*list));
  return lists;
}

std::optional<SharedColors> SharedColors::legacy(const std::optional<std::string>& dockWidgets,
                                                 const std::optional<std::string>& islandRecent) {
  auto lists = dockColorLists(dockWidgets);
  lists.push_back(islandColors(islandRecent));
  auto colours = merged(lists);
  if (colours.empty()) return std::nullopt;
  return SharedColors(colours);
}

std::optional<std::string> SharedColors::familyDomain(std::string_view name,
                                                      const std::optional<std::string>& ownIdentifier) {
  if (!ownIdentifier || !ownIdentifier->starts_with(familyPrefix)) return std::nullopt;
  const std::string_view rest = std::string_view(*ownIdentifier).substr(std::string_view(familyPrefix).size());
  const auto dot = rest.find('.');
  const std::string_view own = rest.substr(0, dot);
  const std::string_view tail = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  if (own == name) return *ownIdentifier;
  return std::string(familyPrefix) + std::string(name) + std::string(tail);
}

std::unique_ptr<DefaultsStore> SharedColors::familyDefaults(std::string_view name,
                                                            const std::optional<std::string>& ownIdentifier,
                                                            const std::filesystem::path& defaultsFolder) {
  auto domain = familyDomain(name, ownIdentifier);
  if (!domain) return nullptr;
  auto store = FileDefaultsStore::open(*domain, defaultsFolder);
  if (!store) return nullptr;
  return std::move(*store);
}

std::optional<SharedColors> SharedColors::legacyFromPreferences(const std::optional<std::string>& ownIdentifier,
                                                                const std::filesystem::path& defaultsFolder) {
  std::optional<std::string> dock, island;
  if (auto suite = familyDefaults("dock", ownIdentifier, defaultsFolder))
    if (auto data = suite->data("widgets")) dock = std::string(data->begin(), data->end());
  if (auto suite = familyDefaults("island", ownIdentifier, defaultsFolder)) island = suite->string(islandRecentKey);
  return legacy(dock, island);
}

void to_json(nlohmann::json& j, const SharedColors& colours) {
  j = nlohmann::json{{"version", colours.version}, {"recent", colours.recent}};
}

void from_json(const nlohmann::json& j, SharedColors& colours) {
  if (!j.is_object()) throw std::invalid_argument("colours: not an object");
  colours = SharedColors{};
  if (auto v = j.find("version"); v != j.end() && v->is_number_integer()) colours.version = v->get<std::int64_t>();
  std::vector<std::string> texts;
  if (auto r = j.find("recent"); r != j.end()) {
    if (r->is_array()) {
      for (const auto& e : *r)
        if (e.is_string()) texts.push_back(e.get<std::string>());
    } else if (r->is_string()) {
      texts = splitCommas(r->get_ref<const std::string&>());
    }
  }
  colours.recent = SharedColors::normalized(texts);
}

}  // namespace quorvale
