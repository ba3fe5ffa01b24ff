#include <gtest/gtest.h>

#include <string>

#include "QuorvaleKit/content/NoteEditing.h"

namespace quorvale {
namespace {

using Ranges = std::pair<TextRange, TextRange>;

TEST(NoteEditing, ChangedRanges) {
  struct Case {
    const char* name;
    std::u16string oldText, newText;
    Ranges ranges;
  };
  const std::vector<Case> cases{
      {"insertion", u"abc", u"abXc", {{2, 0}, {2, 1}}},
      {"deletion", u"abc", u"ac", {{1, 1}, {1, 0}}},
      {"appending", u"ab", u"abcd", {{2, 0}, {2, 2}}},
      {"equal", u"abc", u"abc", {{3, 0}, {3, 0}}},
      {"both empty", u"", u"", {{0, 0}, {0, 0}}},
      {"combining accent dropped", u"cafe\u0301", u"cafe", {{3, 2}, {3, 1}}},
      // U+1F600 and U+1F601 share their first code unit.
      {"emoji replaced", u"a\U0001F600b", u"a\U0001F601b", {{1, 2}, {1, 2}}},
      {"accent added before a shared tail", u"ex", u"e\u0301x", {{0, 1}, {0, 2}}},
      {"repeated letters", u"aaa", u"aa", {{2, 1}, {2, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(NoteEditing::changedRanges(c.oldText, c.newText), c.ranges) << c.name;
}

TEST(NoteEditing, CarryingSelections) {
  struct Case {
    const char* name;
    TextRange selection;
    std::u16string oldText, newText;
    TextRange result;
  };
  const std::vector<Case> cases{
      {"caret after an insertion point moves", {3, 0}, u"abc", u"abXc", {4, 0}},
      {"caret at the insertion point stays", {2, 0}, u"abc", u"abXc", {2, 0}},
      {"selection over a deletion shrinks", {1, 2}, u"abc", u"ac", {1, 1}},
      {"caret at the end of an append stays", {2, 0}, u"ab", u"abcd", {2, 0}},
      {"caret inside a replacement goes to its end", {3, 0}, u"abcdef", u"abXYZef", {5, 0}},
      {"selection across a replacement keeps both ends", {1, 4}, u"abcdef", u"abXYZef", {1, 5}},
      {"caret inside an emoji goes past its replacement", {2, 0}, u"a\U0001F600b", u"a\U0001F601b", {3, 0}},
      {"selection past the new end is cut", {1, 10}, u"abcdef", u"ab", {1, 1}},
      {"caret far past the end", {50, 0}, u"abc", u"ab", {2, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NoteEditing::transformSelection(c.selection, c.oldText, c.newText), c.result) << c.name;
}

}  // namespace
}  // namespace quorvale
