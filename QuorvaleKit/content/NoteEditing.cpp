#include "QuorvaleKit/content/NoteEditing.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace quorvale::NoteEditing {
namespace {

// The user-perceived characters of one text.
class Characters {
 public:
  explicit Characters(std::u16string_view text)
      : text_(text.data(), static_cast<int32_t>(text.size())), count_(static_cast<std::int64_t>(text.size())) {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator_.reset();
    if (iterator_) iterator_->setText(text_);
  }

  // The range of the character that holds the unit at `index` (0 <= index < count).
  TextRange at(std::int64_t index) const {
    if (!iterator_) return {index, 1};
    const auto i = static_cast<int32_t>(index);
    // preceding() from inside a surrogate pair skips back past the pair's own start: step forward, then back.
    int32_t start = i;
    if (!iterator_->isBoundary(i)) {
      iterator_->following(i);
      start = iterator_->previous();
    }
    const int32_t end = iterator_->following(start);
    return {start, (end == icu::BreakIterator::DONE ? static_cast<int32_t>(count_) : end) - start};
  }

 private:
  icu::UnicodeString text_;
  std::int64_t count_;
  std::unique_ptr<icu::BreakIterator> iterator_;
};

}  // namespace

std::pair<TextRange, TextRange> changedRanges(std::u16string_view oldText, std::u16string_view newText) {
  const auto m = static_cast<std::int64_t>(oldText.size());
  const auto n = static_cast<std::int64_t>(newText.size());
  const std::int64_t limit = std::min(m, n);
  const Characters oldChars(oldText), newChars(newText);

  std::int64_t p = 0;
  while (p < limit && oldText[static_cast<std::size_t>(p)] == newText[static_cast<std::size_t>(p)]) ++p;
  for (std::int64_t before = -1; before != p;) {
    before = p;
    if (p > 0 && p < m) p = std::min(p, oldChars.at(p).location);
    if (p > 0 && p < n) p = std::min(p, newChars.at(p).location);
  }

  std::int64_t s = 0;
  if (limit - p > 0) {
    while (s < limit - p &&
           oldText[static_cast<std::size_t>(m - 1 - s)] == newText[static_cast<std::size_t>(n - 1 - s)])
      ++s;
  }
  while (s > 0) {
    std::int64_t t = s;
    const TextRange o = oldChars.at(m - s);
    if (o.location < m - s) t = std::min(t, m - (o.location + o.length));
    if (t > 0 && n - t < n) {
      const TextRange w = newChars.at(n - t);
      if (w.location < n - t) t = std::min(t, n - (w.location + w.length));
    }
    if (t == s) break;
    s = std::max<std::int64_t>(t, 0);
  }
  return {TextRange{p, m - s - p}, TextRange{p, n - s - p}};
}

TextRange transformSelection(TextRange selection, std::u16string_view oldText, std::u16string_view newText) {
  const auto m = static_cast<std::int64_t>(oldText.size());
  const auto n = static_cast<std::int64_t>(newText.size());
  const auto [oldRange, newRange] = changedRanges(oldText, newText);
  const std::int64_t p = oldRange.location;
  const auto map = [&](std::int64_t x) {
    if (x <= p) return x;
    if (x >= p + oldRange.length) return x - m + n;
    return p + newRange.length;
  };
  const std::int64_t start = std::clamp<std::int64_t>(map(selection.location), 0, n);
  const std::int64_t end = std::clamp<std::int64_t>(map(selection.location + selection.length), start, n);
  return {start, end - start};
}

}  // namespace quorvale::NoteEditing
