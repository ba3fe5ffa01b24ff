#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale {
namespace {

bool blank(char32_t c) { return c == U'\t' || c == U' ' || c == U'\u00A0' || c == U'\u2003'; }

TEST(TextOrder, TrimWhereDropsOnlyWhatThePredicateNamesAtEitherEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::function<bool(char32_t)> drop;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"spaces both sides", "  a b  ", blank, "a b"},
      {"inner spaces stay", "\ta  \u00A0 b\u2003", blank, "a  \u00A0 b"},
      {"several-byte spaces", "\u2003\u00A0x\u00A0\u2003", blank, "x"},
      {"what it does not name stays", "\n x \n", blank, "\n x \n"},
      {"several-byte letters at the edges", " \u00E9t\u00E9 ", blank, "\u00E9t\u00E9"},
      {"four-byte letters at the edges", "  \U0001F600\U0001F680 ", blank, "\U0001F600\U0001F680"},
      {"nothing to drop", "word", blank, "word"},
      {"all dropped", " \t \u00A0 ", blank, ""},
      {"empty", "", blank, ""},
      {"any predicate", "xxhixyx", [](char32_t c) { return c == U'x' || c == U'y'; }, "hi"},
      {"a broken byte is kept", "\xFF  x  \xE2", blank, "\xFF  x  \xE2"},
      {"a broken byte counts as U+FFFD", "\xFF\xC3x\xFF", [](char32_t c) { return c == U'\uFFFD'; }, "x"},
      {"a truncated sequence before a space", " x\xE2\x80 ", blank, "x\xE2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view out = TextOrder::trimWhere(c.text, c.drop);
    EXPECT_EQ(std::string(out), c.trimmed);
    // A view into the text itself, nothing copied.
    if (!out.empty()) {
      EXPECT_GE(out.data(), c.text.data());
      EXPECT_LE(out.data() + out.size(), c.text.data() + c.text.size());
    }
  }
}

TEST(TextOrder, TrimWhitespaceTakesUnicodeSpaceAndLineBreaksAndRepairsBrokenBytes) {
  EXPECT_EQ(TextOrder::trimWhitespace("\u2028\n\t x y \u3000\r\n"), "x y");
  EXPECT_EQ(TextOrder::trimWhitespace(" \xFFx "), "\uFFFDx");
  EXPECT_EQ(TextOrder::trimWhitespace(" \n "), "");
}

TEST(TextOrder, TrimBlanksKeepsLineBreaksAndRepairsBrokenBytes) {
  EXPECT_EQ(TextOrder::trimBlanks("\t\u00A0\u2003x\ny\u202F "), "x\ny");
  EXPECT_EQ(TextOrder::trimBlanks("\nx\r\n"), "\nx\r\n");
  EXPECT_EQ(TextOrder::trimBlanks(" \xFFx\u3000"), "\uFFFDx");
}

// White space is Unicode's White_Space; a blank is the tab or a space separator, never a line break.
TEST(TextOrder, WhiteSpaceAndBlanks) {
  struct Case {
    char32_t c;
    bool white, blank;
  };
  const Case cases[] = {
      {U' ', true, true},    {U'\t', true, true},    {U'\n', true, false}, {U'\r', true, false},
      {U'\v', true, false},  {U'\f', true, false},   {0x85, true, false},  {0xA0, true, true},
      {0x1680, true, true},  {0x2000, true, true},   {0x200A, true, true}, {0x200B, false, false},
      {0x2028, true, false}, {0x2029, true, false},  {0x202F, true, true}, {0x205F, true, true},
      {0x3000, true, true},  {0xFEFF, false, false}, {U'x', false, false}, {0xFFFD, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextOrder::isWhiteSpace(c.c), c.white) << std::hex << std::uint32_t(c.c);
    EXPECT_EQ(TextOrder::isBlank(c.c), c.blank) << std::hex << std::uint32_t(c.c);
  }
}

}  // namespace
}  // namespace quorvale
