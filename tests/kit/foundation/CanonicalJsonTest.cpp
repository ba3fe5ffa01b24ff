#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/CanonicalJson.h"

namespace quorvale {
namespace {

using nlohmann::json;

TEST(CanonicalJson, WritesCompactSortedEscapedBytes) {
  const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10, 0x80};
  json value = json::object();
  value["zeta"] = json{{"b", 2}, {"a", json{{"y", true}, {"x", nullptr}}}};
  value["path"] = "/home/ana/Ü/notes";
  value["at"] = CanonicalJson::date(786297600.25);
  value["blob"] = CanonicalJson::data(bytes);
  value["list"] = json::array({3, -1.5, 12.0, "q\"\\\n\t\x01"});
  const auto text = CanonicalJson::write(value);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"at\":786297600.25,\"blob\":\"AP8QgA==\",\"list\":[3,-1.5,12,\"q\\\"\\\\\\n\\t\\u0001\"],"
            "\"path\":\"\\/home\\/ana\\/\xC3\x9C\\/notes\",\"zeta\":{\"a\":{\"x\":null,\"y\":true},\"b\":2}}");
  // What it writes reads back to the same value.
  EXPECT_EQ(json::parse(*text), value);
}

TEST(CanonicalJson, BinaryValuesAreWrittenAsBase64) {
  const auto text = CanonicalJson::write(json{{"d", json::binary({1, 2, 3})}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\"d\":\"AQID\"}");
}

TEST(CanonicalJson, RefusesWhatHasNoJsonForm) {
  using Kind = CanonicalJsonError::Kind;
  const struct {
    json value;
    Kind kind;
  } cases[] = {
      {json{{"x", std::numeric_limits<double>::infinity()}}, Kind::nonFiniteNumber},
      {json::array({std::nan("")}), Kind::nonFiniteNumber},
      {json{{"s", std::string("bad \xC3(")}}, Kind::invalidUtf8},
      {json{{std::string("\xED\xA0\x80"), 1}}, Kind::invalidUtf8},  // a lone surrogate
      {json{{"s", std::string("\xC0\xAF")}}, Kind::invalidUtf8},    // an overlong "/"
  };
  for (const auto& c : cases) {
    const auto text = CanonicalJson::write(c.value);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, c.kind);
    EXPECT_FALSE(text.error().message().empty());
  }
}

TEST(CanonicalJson, Base64RoundTripsAndRejectsMalformedText) {
  for (std::size_t n = 0; n < 8; ++n) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 200));
    const std::string text = CanonicalJson::base64(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(CanonicalJson::fromBase64(text), bytes) << text;
  }
  EXPECT_EQ(CanonicalJson::base64(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
  for (const char* bad : {"Zm9vYg=", "Zm9v Yg==", "Zm9vYg=a", "Zm=vYg==", "Zm9vYg-_", "=Zm9"}) {
    EXPECT_FALSE(CanonicalJson::fromBase64(bad)) << bad;
  }
  EXPECT_FALSE(CanonicalJson::readData(json(12)));
  EXPECT_EQ(CanonicalJson::readDate(json(5)), 5.0);
  EXPECT_FALSE(CanonicalJson::readDate(json("5")));
}

}  // namespace
}  // namespace quorvale
