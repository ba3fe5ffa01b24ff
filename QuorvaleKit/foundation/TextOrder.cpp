#include "QuorvaleKit/foundation/TextOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>

#include "QuorvaleKit/foundation/IcuText.h"

namespace quorvale::TextOrder {

namespace {

using icutext::unicode;
using icutext::utf8;

}  // namespace

struct StandardOrder::Impl {
  std::unique_ptr<icu::Collator> collator;
};

StandardOrder::StandardOrder(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc(locale.empty() ? "en_US_POSIX" : std::string(locale).c_str());
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(loc, status));
  if (U_FAILURE(status) || !collator) return;
  collator->setStrength(icu::Collator::SECONDARY);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  impl_->collator = std::move(collator);
}

StandardOrder::~StandardOrder() = default;
StandardOrder::StandardOrder(StandardOrder&&) noexcept = default;
StandardOrder& StandardOrder::operator=(StandardOrder&&) noexcept = default;

int StandardOrder::compare(std::string_view a, std::string_view b) const {
  if (!impl_ || !impl_->collator) return unicode(a).compare(unicode(b));
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  if (U_FAILURE(status)) return unicode(a).compare(unicode(b));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int standardCompare(std::string_view a, std::string_view b, std::string_view locale) {
  return StandardOrder(locale).compare(a, b);
}

std::string fold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString s = unicode(text);
  // Decompose first so that a dotted capital I folds to i plus a combining dot, which then goes.
  icu::UnicodeString decomposed = nfd->normalize(s, status);
  decomposed.foldCase();
  decomposed = nfd->normalize(decomposed, status);
  icu::UnicodeString stripped;
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    const auto type = u_charType(c);
    if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  icu::UnicodeString out = nfc->normalize(stripped, status);
  if (U_FAILURE(status)) return std::string(text);
  return utf8(out);
}

std::string composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString out = nfc->normalize(unicode(text), status);
  return U_FAILURE(status) ? std::string(text) : utf8(out);
}

std::string currentLocale() { return icu::Locale::getDefault().getName(); }

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Through ICU and back: a broken byte comes out as U+FFFD.
std::string trimWhitespace(std::string_view text) { return utf8(unicode(trimWhere(text, isWhiteSpace))); }

std::string trimBlanks(std::string_view text) { return utf8(unicode(trimWhere(text, isBlank))); }

std::string_view trimWhere(std::string_view text, const std::function<bool(char32_t)>& drop) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  // One pass forward: where the first kept code point starts and where the last one ends.
  std::int64_t begin = -1, end = 0;
  for (std::int64_t i = 0; i < length;) {
    const std::int64_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (drop(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c))) continue;
    if (begin < 0) begin = start;
    end = i;
  }
  if (begin < 0) return text.substr(0, 0);
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return composed(a) == composed(b); }

}  // namespace quorvale::TextOrder
