#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Utf8.h"

namespace quorvale {
namespace {

std::span<const std::uint8_t> span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Utf8, StrictRulesForEachSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t firstLength;  // 0: the first sequence is not UTF-8
    bool valid;
  };
  const std::vector<Case> cases = {
      {"ascii", "a\x7f", 1, true},
      {"two bytes (U+00E9)", "\xC3\xA9x", 2, true},
      {"three bytes (U+2019)", "\xE2\x80\x99", 3, true},
      {"four bytes (U+1F600)", "\xF0\x9F\x98\x80", 4, true},
      {"largest scalar U+10FFFF", "\xF4\x8F\xBF\xBF", 4, true},
      {"overlong two-byte slash", "\xC0\xAF", 0, false},
      {"overlong three-byte", "\xE0\x80\xAF", 0, false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", 0, false},
      {"surrogate U+D800", "\xED\xA0\x80", 0, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"lone continuation byte", "\x80", 0, false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, false},
      {"truncated sequence", "\xE2\x80", 0, false},
      {"bad continuation", "\xC3\x28", 0, false},
      {"valid then truncated", "ok\xC3", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8SequenceLength(std::string_view(c.bytes)), c.firstLength);
    EXPECT_EQ(utf8SequenceLength(span(c.bytes)), c.firstLength);
    EXPECT_EQ(isValidUtf8(span(c.bytes)), c.valid);
  }
  EXPECT_EQ(utf8SequenceLength(std::string_view()), 0U);
  EXPECT_TRUE(isValidUtf8({}));
}

}  // namespace
}  // namespace quorvale
