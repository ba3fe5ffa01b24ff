#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {
namespace {

TEST(Uuid, TextFormIsUpperCaseGroupsAndRoundTrips) {
  const auto parsed = Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->string(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF");
  EXPECT_EQ(Uuid::parse(parsed->string()), parsed);
}

TEST(Uuid, RejectsMalformedText) {
  for (const char* text : {"", "0F1E2D3C4B5A49788695A4B3C2D1E0FF", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F",
                           "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FG", "0F1E2D3C+4B5A-4978-8695-A4B3C2D1E0FF"}) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
}

TEST(Uuid, RandomIsVersionFourAndDistinct) {
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.string()[14], '4');
  EXPECT_NE(std::string("89AB").find(a.string()[19]), std::string::npos);
}

}  // namespace
}  // namespace quorvale
