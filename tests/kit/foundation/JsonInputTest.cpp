#include <gtest/gtest.h>

#include <string>

#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {
namespace {

std::string nested(std::size_t depth, char open, char close, const std::string& inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonInput, RefusesTextNestedDeeperThanTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth, '[', ']'), true},
      {"arrays one past the limit", nested(kMaxJsonDepth + 1, '[', ']'), false},
      {"objects at the limit", nested(kMaxJsonDepth, '{', '}'), true},
      {"objects one past the limit", nested(kMaxJsonDepth + 1, '{', '}'), false},
      {"a hundred thousand levels", nested(100000, '[', ']'), false},
      {"unclosed levels", std::string(100000, '['), false},
      // Brackets inside strings, escaped quotes included, are text, not levels.
      {"brackets in strings", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
      {"not JSON", "{ nope", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseJson(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses);
  }
  EXPECT_EQ(parseJson(R"({"a":[1,{"b":"]]]"}]})").value()["a"][1]["b"], "]]]");
  EXPECT_TRUE(jsonNestsWithin("[[1]]", 2));
  EXPECT_FALSE(jsonNestsWithin("[[1]]", 1));
}

}  // namespace
}  // namespace quorvale
