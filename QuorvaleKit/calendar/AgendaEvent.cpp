#include "QuorvaleKit/calendar/AgendaEvent.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <vector>

#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale {

namespace {

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !n) return std::string(s);
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  const icu::UnicodeString normal = n->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

struct Scalar {
  UChar32 c;
  std::size_t begin, end;
};

std::vector<Scalar> scalars(std::string_view s) {
  std::vector<Scalar> out;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, n, c);
    out.push_back(Scalar{c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
  }
  return out;
}

}  // namespace

std::optional<AgendaColor> AgendaColor::fromHex(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (char c : text)
    if (nibble(c) < 0) return std::nullopt;
  std::array<int, 3> v{};
  if (text.size() == 3) {
    for (int i = 0; i < 3; ++i) v[i] = nibble(text[i]) * 17;
  } else if (text.size() == 6 || text.size() == 8) {
    for (int i = 0; i < 3; ++i) v[i] = nibble(text[2 * i]) * 16 + nibble(text[2 * i + 1]);
  } else {
    return std::nullopt;
  }
  return AgendaColor{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
}

int agendaTextOrder(std::string_view a, std::string_view b) {
  // UTF-8 byte order is scalar-value order.
  const int c = nfc(a).compare(nfc(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string shortestDecimal(double value) {
  std::array<char, 64> buf{};
  auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  if (ec != std::errc()) return "0.0";
  std::string out(buf.data(), ptr);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

std::string cleanedLocation(std::string_view raw) {
  std::string out;
  const auto all = scalars(raw);
  std::size_t lineStart = 0;
  auto flush = [&](std::size_t endByte) {
    const std::string_view line = TextOrder::trimWhere(raw.substr(lineStart, endByte - lineStart), isBlank);
    if (line.empty()) return;
    if (!out.empty()) out += ", ";
    out += line;
  };
  for (const Scalar& s : all) {
    if (isLineBreak(s.c)) {
      flush(s.begin);
      lineStart = s.end;
    }
  }
  flush(raw.size());
  return out;
}

std::optional<AgendaEvent> AgendaEvent::make(const AgendaStoreEvent& e) {
  if (!e.start || !e.end) return std::nullopt;
  AgendaEvent out;
  const std::string rawTitle = e.title.value_or(std::string());
  const std::string_view title =
      TextOrder::trimWhere(rawTitle, [](char32_t c) { return isBlank(c) || isLineBreak(c); });
  out.title = title.empty() ? std::string("New Event") : std::string(title);
  const std::string rawLocation = e.location.value_or(std::string());
  const std::string cleaned = cleanedLocation(rawLocation);
  out.id = e.calendarItemIdentifier + "@" + shortestDecimal(*e.start);
  out.eventIdentifier = e.eventIdentifier;
  out.start = *e.start;
  out.end = *e.end;
  out.isAllDay = e.isAllDay;
  if (!cleaned.empty()) {
    const auto links = findLinks(cleaned);
    const bool onlyALink = !links.empty() && links.front().begin == 0 && links.front().end == cleaned.size();
    if (!onlyALink) out.location = cleaned;
  }
  if (e.calendar) {
    out.calendarTitle = e.calendar->title;
    out.calendarColor = e.calendar->color;
  }
  out.call = AgendaCall::find({e.url, e.location, e.notes});
  return out;
}

bool AgendaEvent::agendaOrder(const AgendaEvent& a, const AgendaEvent& b) {
  if (a.isAllDay != b.isAllDay) return a.isAllDay;
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  if (const int t = agendaTextOrder(a.title, b.title); t != 0) return t < 0;
  return agendaTextOrder(a.id, b.id) < 0;
}

}  // namespace quorvale
