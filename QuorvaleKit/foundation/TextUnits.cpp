#include "QuorvaleKit/foundation/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "QuorvaleKit/foundation/IcuText.h"

namespace quorvale::textunits {

namespace {

std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  it->setText(text);
  return it;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  const auto u = icutext::unicode(text);
  auto it = characterIterator(u);
  if (!it) return static_cast<std::size_t>(u.countChar32());
  std::size_t n = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
  return n;
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
  const auto u = icutext::unicode(text);
  auto it = characterIterator(u);
  if (!it) return std::string(text);
  int32_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t p = it->next();
    if (p == icu::BreakIterator::DONE) break;
    end = p;
  }
  return icutext::utf8(u.tempSubString(0, end));
}

std::string upperFirst(std::string_view text) {
  const auto u = icutext::unicode(text);
  auto it = characterIterator(u);
  if (!it || u.isEmpty()) return std::string(text);
  const int32_t end = it->next();
  icu::UnicodeString first = u.tempSubString(0, end);
  first.toUpper(icu::Locale::getRoot());
  return icutext::utf8(first) + icutext::utf8(u.tempSubString(end));
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  icu::UnicodeString t = icutext::unicode(text), n = icutext::unicode(needle);
  t.foldCase();
  n.foldCase();
  return t.indexOf(n) >= 0;
}

int standardCompare(std::string_view a, std::string_view b) {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale's collation puts every capital first; people expect case not to matter.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()).find("POSIX") != std::string_view::npos) locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    c->setStrength(icu::Collator::SECONDARY);
    return c;
  }();
  if (!collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const auto r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quorvale::textunits
