#include "QuorvaleKit/media/Lyrics.h"

#include <locale.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "QuorvaleKit/foundation/IcuText.h"
#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale::QuorvaleLyrics {

namespace {

using icutext::unicode;
using icutext::utf8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the word-timing tag <m:s>, <m:s.f> or <m:s:f> at the start of text, 0 if none.
// Scanned by hand: a downloaded line can hold megabytes of digits, which a backtracking regex
// walks by recursion.
std::size_t wordTimingLength(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return at > start;
  };
  if (at >= text.size() || text[at] != '<') return 0;
  ++at;
  if (!digits()) return 0;
  if (at >= text.size() || text[at] != ':') return 0;
  ++at;
  if (!digits()) return 0;
  if (at < text.size() && (text[at] == '.' || text[at] == ':')) {
    ++at;
    if (!digits()) return 0;
  }
  if (at >= text.size() || text[at] != '>') return 0;
  return at + 1;
}

std::string withoutWordTimings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) break;
    out.append(text.substr(0, open));
    text.remove_prefix(open);
    if (const std::size_t tag = wordTimingLength(text)) {
      text.remove_prefix(tag);
    } else {
      out.push_back('<');
      text.remove_prefix(1);
    }
  }
  out.append(text);
  return out;
}

icu::UnicodeString replaceAll(const icu::UnicodeString& text, const char* pattern, uint32_t flags = 0) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, status));
  if (U_FAILURE(status)) return text;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
  if (U_FAILURE(status)) return text;
  icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString(), status);
  return U_FAILURE(status) ? text : result;
}

icu::UnicodeString before(const icu::UnicodeString& text, const icu::UnicodeString& separator) {
  const int32_t at = text.indexOf(separator);
  return at < 0 ? text : icu::UnicodeString(text, 0, at);
}

// The C library's decimal reader in the C locale, consuming the whole text; never text that
// begins with white space.
std::optional<double> readNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\v' || first == '\f' ||
      first == '\0')
    return std::nullopt;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(text);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, c);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// Line breaks: LF, VT, FF, CR (CR LF as one), NEL, LS, PS.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (c == '\n' || c == '\v' || c == '\f') {
      length = 1;
    } else if (c == '\r') {
      length = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      length = 2;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      length = 3;
    }
    if (length == 0) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  lines.push_back(text.substr(start));
  return lines;
}
}  // namespace

std::vector<Line> Content::lines() const {
  if (const auto* synced = std::get_if<Synced>(&value)) return synced->lines;
  return {};
}

std::optional<long long> wholeSeconds(double seconds) {
  const double rounded = std::round(seconds);
  if (!std::isfinite(rounded) || rounded >= 9.2e18 || rounded <= -9.2e18) return std::nullopt;
  return static_cast<long long>(rounded);
}

Track::Track(std::string_view title, std::optional<std::string_view> artist, std::optional<double> duration)
    : title_(TextOrder::trimWhitespace(title)) {
  if (artist) {
    auto cleaned = TextOrder::trimWhitespace(*artist);
    if (!cleaned.empty()) artist_ = std::move(cleaned);
  }
  if (duration && *duration > 0) duration_ = duration;
}

std::string Track::cacheKey() const {
  std::string key = utf8(unicode(title_).toLower());
  key += "|";
  if (artist_) key += utf8(unicode(*artist_).toLower());
  key += "|";
  if (duration_) {
    // A length beyond whole seconds' range is keyed by its text; such lengths do not occur.
    if (const auto seconds = wholeSeconds(*duration_))
      key += std::to_string(*seconds);
    else
      key += "inf";
  }
  return key;
}

std::optional<Track> Track::simplified() const {
  icu::UnicodeString title = unicode(title_);
  std::optional<icu::UnicodeString> artist;
  if (artist_) artist = unicode(*artist_);
  const icu::UnicodeString dash = icu::UnicodeString::fromUTF8(" - ");
  if (!artist) {
    const int32_t at = title.indexOf(dash);
    if (at >= 0) {
      artist = icu::UnicodeString(title, 0, at);
      title = icu::UnicodeString(title, at + dash.length());
    }
  }
  title = replaceAll(title, R"(\s*[\(\[][^\)\]]*[\)\]])");
  title = before(title, dash);
  title = replaceAll(title, R"(\s+(feat\.?|ft\.?|featuring)\s+.*$)", UREGEX_CASE_INSENSITIVE);
  std::optional<std::string> newArtist;
  if (artist) {
    icu::UnicodeString a = before(*artist, icu::UnicodeString::fromUTF8(","));
    a = before(a, icu::UnicodeString::fromUTF8("&"));
    a = replaceAll(a, R"(\s+(feat\.?|ft\.?|featuring|with|x)\s+.*$)", UREGEX_CASE_INSENSITIVE);
    newArtist = utf8(a);
  }
  Track result(utf8(title), newArtist ? std::optional<std::string_view>(*newArtist) : std::nullopt, duration_);
  if (result.title_.empty() || result == *this) return std::nullopt;
  return result;
}

std::optional<double> Parser::tagTime(std::string_view body) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto colon = body.find(':', start);
    pieces.push_back(body.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  const auto minutesText = pieces[0];
  if (minutesText.empty() ||
      !std::all_of(minutesText.begin(), minutesText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto minutes = readNumber(minutesText);
  const auto seconds = readNumber(pieces[1]);
  if (!minutes || !seconds) return std::nullopt;
  double time = *minutes * 60 + *seconds;
  if (pieces.size() == 3) {
    const auto fraction = readNumber("0." + std::string(pieces[2]));
    if (!fraction) return std::nullopt;
    time += *fraction;
  }
  return time;
}

std::vector<Line> Parser::parse(std::string_view text) {
  struct Entry {
    std::size_t order;
    Line line;
  };
  std::vector<Entry> entries;
  double offset = 0;
  for (std::string_view line : splitLines(text)) {
    for (;;) {
      if (line.starts_with(' '))
        line.remove_prefix(1);
      else if (line.starts_with("\xEF\xBB\xBF"))
        line.remove_prefix(3);
      else
        break;
    }
    std::vector<double> times;
    while (!line.empty() && line.front() == '[') {
      const auto close = line.find(']');
      if (close == std::string_view::npos) break;
      const std::string_view body = line.substr(1, close - 1);
      line.remove_prefix(close + 1);
      if (const auto time = tagTime(body)) {
        times.push_back(*time);
        continue;
      }
      std::string lower(body);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (lower.starts_with("offset:")) {
        if (const auto value = readNumber(TextOrder::trimBlanks(body.substr(7)))) offset = *value / 1000;
      }
    }
    if (times.empty()) continue;
    const std::string words = TextOrder::trimBlanks(withoutWordTimings(line));
    for (const double t : times) {
      double at = t - offset;
      if (!(at > 0)) at = 0;
      entries.push_back({entries.size(), Line{at, words}});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.line.time != b.line.time) return a.line.time < b.line.time;
    return a.order < b.order;
  });
  std::vector<Line> lines;
  lines.reserve(entries.size());
  for (auto& entry : entries) lines.push_back(std::move(entry.line));
  return lines;
}

std::optional<std::size_t> currentLineIndex(const std::vector<Line>& lines, double time) {
  std::size_t low = 0;
  std::size_t high = lines.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (time >= lines[middle].time)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == 0) return std::nullopt;
  return low - 1;
}

}  // namespace quorvale::QuorvaleLyrics
