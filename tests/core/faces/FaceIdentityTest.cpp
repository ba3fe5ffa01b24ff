#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "QuorvaleUnlockCore/faces/FaceIdentity.h"

namespace quorvale {
namespace {

FaceIdentity sampleIdentity() {
  FaceIdentity identity;
  identity.id = *Uuid::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
  identity.name = "Ada / \u00c9mile \"quoted\"";
  identity.modelIdentifier = "faceres-1";
  identity.dimension = 4;
  identity.createdAt = 787245296.123456;
  identity.isEnabled = false;
  identity.samples.push_back({{0.1F, -0.333333343F, 1e-30F, 3.4028235e38F}, "centre", 787245290.5, 0.87F});
  identity.samples.push_back({{0.7F, 0.0F, -0.0F, 1.17549435e-38F}, std::nullopt, 787245291.25, std::nullopt});
  return identity;
}

TEST(FaceIdentityCodec, RoundTripsEveryFieldExactly) {
  const std::vector<FaceIdentity> list = {sampleIdentity(),
                                          FaceIdentity{Uuid::random(), "B", {}, "m", 128, -5.5, true}};
  auto text = encodeFaceIdentities(list);
  ASSERT_TRUE(text);
  auto back = decodeFaceIdentities(*text);
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(*back, list);
  for (std::size_t i = 0; i < list[0].samples[0].embedding.size(); ++i) {
    // Same 32-bit pattern, not merely close.
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*back)[0].samples[0].embedding[i]),
              std::bit_cast<std::uint32_t>(list[0].samples[0].embedding[i]));
  }
}

TEST(FaceIdentityCodec, WritesTheStoredFormKeysUpperCaseIdsAndLeavesOutAbsentOptionals) {
  auto text = encodeFaceIdentities({sampleIdentity()});
  ASSERT_TRUE(text);
  const auto json = nlohmann::json::parse(*text);
  ASSERT_TRUE(json.is_array());
  const auto& identity = json[0];
  EXPECT_EQ(identity["id"], "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
  EXPECT_TRUE(identity["dimension"].is_number_integer());
  EXPECT_EQ(identity["createdAt"].get<double>(), 787245296.123456);
  EXPECT_EQ(identity["isEnabled"], false);
  EXPECT_EQ(identity.size(), 7U);
  EXPECT_EQ(identity["samples"][0]["pose"], "centre");
  EXPECT_TRUE(identity["samples"][0].contains("quality"));
  EXPECT_FALSE(identity["samples"][1].contains("pose"));
  EXPECT_FALSE(identity["samples"][1].contains("quality"));
  EXPECT_EQ(text->find('\n'), std::string::npos);
}

TEST(FaceIdentityCodec, ReadsNullOptionalsUnknownKeysAndShortFloatText) {
  const std::string text =
      R"([{"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","name":"A","samples":[{"embedding":[0.1,1],"capturedAt":3,)"
      R"("pose":null,"quality":null,"extra":1}],"modelIdentifier":"m","dimension":2,"createdAt":1.5,"isEnabled":true,"more":[]}])";
  auto back = decodeFaceIdentities(text);
  ASSERT_TRUE(back) << back.error().detail;
  ASSERT_EQ(back->size(), 1U);
  EXPECT_EQ((*back)[0].samples[0].embedding, (std::vector<float>{0.1F, 1.0F}));
  EXPECT_EQ((*back)[0].samples[0].pose, std::nullopt);
  EXPECT_EQ((*back)[0].samples[0].quality, std::nullopt);
}

TEST(FaceIdentityCodec, OneBadElementMakesTheWholeDocumentUnreadable) {
  auto good = nlohmann::json::parse(*encodeFaceIdentities({sampleIdentity()}))[0];
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no isEnabled", [](auto& j) { j.erase("isEnabled"); }},
      {"id not a UUID", [](auto& j) { j["id"] = "not-a-uuid"; }},
      {"name null", [](auto& j) { j["name"] = nullptr; }},
      {"dimension a string", [](auto& j) { j["dimension"] = "4"; }},
      {"dimension fractional", [](auto& j) { j["dimension"] = 4.5; }},
      {"isEnabled a number", [](auto& j) { j["isEnabled"] = 1; }},
      {"sample without capturedAt", [](auto& j) { j["samples"][0].erase("capturedAt"); }},
      {"embedding value a string", [](auto& j) { j["samples"][0]["embedding"][0] = "0.1"; }},
      {"embedding value beyond a float", [](auto& j) { j["samples"][0]["embedding"][0] = 1e39; }},
      {"pose a number", [](auto& j) { j["samples"][1]["pose"] = 3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = good;
    c.spoil(bad);
    const auto document = nlohmann::json::array({good, bad, good}).dump();
    auto back = decodeFaceIdentities(document);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().kind, FaceCodecError::Kind::decoding);
  }
  EXPECT_FALSE(decodeFaceIdentities("{}"));
  EXPECT_FALSE(decodeFaceIdentities("[garbage"));
  EXPECT_TRUE(decodeFaceIdentities("[]"));
}

TEST(FaceIdentityCodec, NonFiniteValuesFailTheWrite) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto identity = sampleIdentity();
    identity.samples[1].embedding[2] = bad;
    auto text = encodeFaceIdentities({identity});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, FaceCodecError::Kind::encoding);
  }
  auto identity = sampleIdentity();
  identity.samples[0].quality = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(encodeFaceIdentities({identity}));
}

}  // namespace
}  // namespace quorvale
