#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale {
namespace {

using textpieces::Empty;
using Pieces = std::vector<std::string_view>;

TEST(TextPieces, TrimsTakeOnlyTheGivenBytesFromTheirEnds) {
  const struct {
    std::string_view text;
    std::string_view drop;
    std::string_view both, front, back;
  } cases[] = {
      {"", textpieces::kAsciiSpace, "", "", ""},
      {"   ", textpieces::kAsciiSpace, "", "", ""},
      {" \t\r\n\v\f", textpieces::kAsciiSpace, "", "", ""},
      {"  a b  ", textpieces::kAsciiSpace, "a b", "a b  ", "  a b"},
      {"\ta\n", textpieces::kBlanks, "a\n", "a\n", "\ta\n"},
      {"\r\nline\r\n", textpieces::kLineBreaks, "line", "line\r\n", "\r\nline"},
      {"[::1]", "[]", "::1", "::1]", "[::1"},
      // A non-breaking space (C2 A0) and an accented letter are UTF-8, not ASCII white space: kept whole.
      {"\xC2\xA0x\xC2\xA0", textpieces::kAsciiSpace, "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {" \xC3\xA9 ", textpieces::kAsciiSpace, "\xC3\xA9", "\xC3\xA9 ", " \xC3\xA9"},
      {"x", "", "x", "x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textpieces::trimmed(c.text, c.drop), c.both) << c.text;
    EXPECT_EQ(textpieces::trimmedFront(c.text, c.drop), c.front) << c.text;
    EXPECT_EQ(textpieces::trimmedBack(c.text, c.drop), c.back) << c.text;
  }
  // The default is the C locale's white space, and the result is a view into the text.
  const std::string_view text = "\n value \t";
  const auto piece = textpieces::trimmed(text);
  EXPECT_EQ(piece, "value");
  EXPECT_EQ(piece.data(), text.data() + 2);
}

TEST(TextPieces, SplitKeepsOrDropsEmptyPieces) {
  const struct {
    std::string_view text;
    std::string_view separator;
    Pieces kept, dropped;
  } cases[] = {
      {"", ",", {""}, {}},
      {",", ",", {"", ""}, {}},
      {"a", ",", {"a"}, {"a"}},
      {"a,b", ",", {"a", "b"}, {"a", "b"}},
      {",a,b,", ",", {"", "a", "b", ""}, {"a", "b"}},
      {"a,,,b", ",", {"a", "", "", "b"}, {"a", "b"}},
      {"   ", " ", {"", "", "", ""}, {}},
      {"a\r\nb\r\n", "\r\n", {"a", "b", ""}, {"a", "b"}},
      // A separator of two bytes is not found in its overlaps twice.
      {"a:::b", "::", {"a", ":b"}, {"a", ":b"}},
      // UTF-8 text splits at ASCII separators only and keeps its sequences whole.
      {"\xC3\xA9,\xE2\x82\xAC", ",", {"\xC3\xA9", "\xE2\x82\xAC"}, {"\xC3\xA9", "\xE2\x82\xAC"}},
      // An empty separator splits nothing.
      {"abc", "", {"abc"}, {"abc"}},
      {"", "", {""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textpieces::split(c.text, c.separator), c.kept) << c.text;
    EXPECT_EQ(textpieces::split(c.text, c.separator, Empty::drop), c.dropped) << c.text;
  }
}

}  // namespace
}  // namespace quorvale
