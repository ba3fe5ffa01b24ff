#include <gtest/gtest.h>

#include <string>

#include "QuorvaleKit/foundation/TextUnits.h"

namespace quorvale {
namespace {

TEST(TextUnits, AsciiLowerLowersOnlyLettersAToZAndKeepsEveryOtherByte) {
  const struct {
    std::string text;
    std::string lowered;
  } cases[] = {
      {"Docker", "docker"},
      {"PRO_PLAN-2", "pro_plan-2"},
      {"", ""},
      {"[@`{", "[@`{"},  // the bytes either side of A-Z and a-z
      // UTF-8 stays whole: a locale's tolower could turn a lead or trailing byte into another letter.
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
      {std::string("NUL\0IN", 6), std::string("nul\0in", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(textunits::asciiLower(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace quorvale
