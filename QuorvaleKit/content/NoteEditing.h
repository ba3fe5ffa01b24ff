#pragma once
// For a note editor whose text is replaced by another version of it: the one region where the two differ, and
// the selection carried over so it stays on the same characters. Positions are UTF-16 code units, and no
// user-perceived character is ever cut in two.

#include <cstdint>
#include <string_view>
#include <utility>

namespace quorvale {

struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

namespace NoteEditing {

// The changed range of the old text and of the new text; both start at the same location.
std::pair<TextRange, TextRange> changedRanges(std::u16string_view oldText, std::u16string_view newText);
// A range of the old text carried into the new text, within 0 and the new text's count.
TextRange transformSelection(TextRange selection, std::u16string_view oldText, std::u16string_view newText);

}  // namespace NoteEditing
}  // namespace quorvale
