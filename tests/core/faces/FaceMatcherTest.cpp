#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const std::string kModel = "faceres-test-1";

// A unit vector whose cosine with (1, 0, 0) is c.
std::vector<float> at(double c) { return {static_cast<float>(c), static_cast<float>(std::sqrt(1 - c * c)), 0.0F}; }
const std::vector<float> kProbe{1, 0, 0};
// The thresholds the MobileNet descriptor's manifest carries.
const MatchThresholds kFaceres{0.45F, 0.5F, 0.58F, 0.43F, 0.8F};
// The default descriptor's, as measured group by group.
const MatchThresholds kMobileFaceNet{0.52F, 0.59F, 0.66F, 0.45F, 0.8F};
// A model whose similarities sit high, as the residual descriptor's do.
const MatchThresholds kHigh{0.919F, 0.93F, 0.947F, 0.9F, 0.97F};

FaceIdentity identity(const std::string& name, std::vector<std::vector<float>> embeddings, bool enabled = true,
                      std::string model = kModel, std::int64_t dimension = 3) {
  FaceIdentity id;
  id.name = name;
  for (auto& e : embeddings) id.samples.push_back(FaceSample{std::move(e), "centre", 10, 0.9F});
  id.modelIdentifier = std::move(model);
  id.dimension = dimension;
  id.createdAt = 20;
  id.isEnabled = enabled;
  return id;
}

// Two samples whose template has cosine templateCos with the probe while each sample has sampleCos:
// the samples lean apart on the second axis, which their mean cancels.
FaceIdentity spread(const std::string& name, double templateCos, double sampleCos) {
  const double z = sampleCos * std::sqrt(1 / (templateCos * templateCos) - 1);
  const double y = std::sqrt(1 - sampleCos * sampleCos - z * z);
  const auto f = [](double v) { return static_cast<float>(v); };
  return identity(name, {{f(sampleCos), f(y), f(z)}, {f(sampleCos), f(-y), f(z)}});
}

TEST(FaceMatcher, StrictnessRawValuesTitlesAndThresholds) {
  struct Row {
    MatchStrictness s;
    const char* raw;
    const char* title;
    float faceres;
    float high;
  };
  const Row rows[] = {{MatchStrictness::relaxed, "relaxed", "Relaxed", 0.45F, 0.919F},
                      {MatchStrictness::standard, "standard", "Standard", 0.5F, 0.93F},
                      {MatchStrictness::strict, "strict", "Strict", 0.58F, 0.947F}};
  ASSERT_EQ(MatchStrictnesses::allCases.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(MatchStrictnesses::allCases[i], rows[i].s);
    EXPECT_EQ(rawValue(rows[i].s), rows[i].raw);
    EXPECT_EQ(title(rows[i].s), rows[i].title);
    EXPECT_EQ(kFaceres.threshold(rows[i].s), rows[i].faceres);
    EXPECT_EQ(kHigh.threshold(rows[i].s), rows[i].high);
    EXPECT_EQ(matchStrictnessFromRaw(rows[i].raw), rows[i].s);
  }
  for (const char* bad : {"", "Standard", "strict ", "medium"}) EXPECT_EQ(matchStrictnessFromRaw(bad), std::nullopt);
}

TEST(FaceMatcher, ClampsThresholds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const MatchThresholds& model;
    float in;
    float out;
  };
  const Case cases[] = {{kFaceres, 0.2F, 0.43F}, {kFaceres, 0.95F, 0.8F},  {kFaceres, nan, 0.5F},
                        {kFaceres, inf, 0.5F},   {kFaceres, -inf, 0.5F},   {kFaceres, 0.43F, 0.43F},
                        {kFaceres, 0.8F, 0.8F},  {kFaceres, 0.58F, 0.58F}, {kHigh, 0.8F, 0.9F},
                        {kHigh, 0.99F, 0.97F},   {kHigh, nan, 0.93F},      {kHigh, 0.95F, 0.95F}};
  for (const auto& c : cases) EXPECT_EQ(FaceMatcher::clampedThreshold(c.in, c.model), c.out) << c.in;
}

TEST(FaceMatcher, MatchEdgeCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<FaceIdentity> identities;
    std::vector<float> embedding;
    float threshold;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"empty list", {}, kProbe, 0.5F, std::nullopt},
      {"only disabled", {identity("A", {kProbe}, false)}, kProbe, 0.5F, std::nullopt},
      {"plain match", {identity("A", {kProbe})}, kProbe, 0.5F, "A"},
      {"disabled top is left out before ranking",
       {identity("A", {kProbe}, false), identity("B", {at(0.7)})},
       kProbe,
       0.5F,
       "B"},
      {"equal similarity keeps list order", {identity("A", {at(0.7)}), identity("B", {at(0.7)})}, kProbe, 0.5F, "A"},
      {"equal similarity keeps list order, reversed",
       {identity("B", {at(0.7)}), identity("A", {at(0.7)})},
       kProbe,
       0.5F,
       "B"},
      {"ranking ignores best sample", {identity("A", {at(0.6)}), spread("B", 0.65, 0.55)}, kProbe, 0.5F, "B"},
      {"top fails best sample, second not tried",
       {spread("A", 0.62, 0.49), identity("B", {at(0.60), at(0.61)})},
       kProbe,
       0.5F,
       std::nullopt},
      {"second alone would pass", {identity("B", {at(0.60), at(0.61)})}, kProbe, 0.5F, "B"},
      {"top fails template only", {identity("A", {at(0.8), {0, 0, 1}})}, kProbe, 0.6F, std::nullopt},
      {"0.2 acts as 0.43: 0.44 passes", {identity("A", {at(0.44)})}, kProbe, 0.2F, "A"},
      {"0.2 acts as 0.43: 0.42 fails", {identity("A", {at(0.42)})}, kProbe, 0.2F, std::nullopt},
      {"0.95 acts as 0.8", {identity("A", {at(0.85)})}, kProbe, 0.95F, "A"},
      {"NaN acts as 0.5: 0.52 passes", {identity("A", {at(0.52)})}, kProbe, nan, "A"},
      {"NaN acts as 0.5: 0.48 fails", {identity("A", {at(0.48)})}, kProbe, nan, std::nullopt},
      {"another model identifier", {identity("A", {kProbe}, true, "another-model-1")}, kProbe, 0.5F, std::nullopt},
      {"dimension 512 with 3-value samples", {identity("A", {kProbe}, true, kModel, 512)}, kProbe, 0.5F, std::nullopt},
      {"other model on top is skipped",
       {identity("A", {kProbe}, true, "other"), identity("B", {at(0.7)})},
       kProbe,
       0.5F,
       "B"},
      {"first sample empty: no template", {identity("A", {{}, kProbe, kProbe})}, kProbe, 0.5F, std::nullopt},
      {"no samples: no template", {identity("A", {})}, kProbe, 0.5F, std::nullopt},
      {"all-zero embedding", {identity("A", {kProbe})}, {0, 0, 0}, 0.5F, std::nullopt},
      {"non-finite embedding", {identity("A", {kProbe})}, {1, nan, 0}, 0.5F, std::nullopt},
      {"empty embedding", {identity("A", {kProbe})}, {}, 0.5F, std::nullopt},
      {"unscaled embedding", {identity("A", {kProbe})}, {7, 0, 0}, 0.5F, "A"},
  };
  for (const auto& c : cases) {
    const auto m = FaceMatcher::match(c.embedding, c.identities, kModel, c.threshold, kFaceres);
    EXPECT_EQ(m ? std::optional<std::string>(m->identity.name) : std::nullopt, c.expected) << c.what;
  }
}

TEST(FaceMatcher, ScoresTopFailingEntryAsDescribed) {
  const auto scored =
      FaceMatcher::score(kProbe, {spread("A", 0.62, 0.49), identity("B", {at(0.60), at(0.61)})}, kModel);
  ASSERT_EQ(scored.size(), 2U);
  EXPECT_EQ(scored[0].identity.name, "A");
  EXPECT_NEAR(scored[0].templateSimilarity, 0.62, 1e-5);
  EXPECT_NEAR(scored[0].bestSampleSimilarity, 0.49, 1e-5);
  EXPECT_EQ(scored[1].identity.name, "B");
  EXPECT_NEAR(scored[1].bestSampleSimilarity, 0.61, 1e-5);
}

TEST(FaceMatcher, ScoringIgnoresEnabledAndKeepsStableOrder) {
  const auto scored =
      FaceMatcher::score(kProbe,
                         {identity("low", {at(0.3)}), identity("tie1", {at(0.7)}, false), identity("tie2", {at(0.7)}),
                          identity("other", {kProbe}, true, "other"), identity("high", {at(0.9)})},
                         kModel);
  std::vector<std::string> names;
  for (const auto& s : scored) names.push_back(s.identity.name);
  EXPECT_EQ(names, (std::vector<std::string>{"high", "tie1", "tie2", "low"}));
  EXPECT_FALSE(scored[1].identity.isEnabled);
  EXPECT_EQ(scored[0].identity, identity("high", {at(0.9)}));
}

TEST(FaceMatcher, BothSimilaritiesExactlyAtTheThresholdMatch) {
  // A sample (0.58, y) whose squared length sums to exactly 1 in 32-bit floats has cosine exactly 0.58
  // with the probe, as sample and as template.
  const float x = 0.58F;
  float y = std::sqrt(1.0F - x * x);
  for (int i = 0; i < 64 && x * x + y * y != 1.0F; ++i) y = std::nextafter(y, x * x + y * y > 1.0F ? 0.0F : 1.0F);
  ASSERT_EQ(x * x + y * y, 1.0F);
  const std::vector<FaceIdentity> ids{identity("A", {{x, y, 0}})};
  const auto scored = FaceMatcher::score(kProbe, ids, kModel);
  ASSERT_EQ(scored.size(), 1U);
  ASSERT_EQ(scored[0].templateSimilarity, 0.58F);
  ASSERT_EQ(scored[0].bestSampleSimilarity, 0.58F);
  EXPECT_TRUE(FaceMatcher::match(kProbe, ids, kModel, kFaceres, MatchStrictness::strict).has_value());
  EXPECT_FALSE(FaceMatcher::match(kProbe, ids, kModel, std::nextafter(0.58F, 1.0F), kFaceres).has_value());
}

TEST(FaceMatcher, MixedSampleLengthsCountZeroAndStayOutOfTheTemplate) {
  // The 2-value sample would pull the template nowhere and scores 0 as a sample.
  const auto withOdd = identity("A", {at(0.6), {1, 0}, at(0.5)});
  const auto without = identity("A", {at(0.6), at(0.5)});
  const auto a = FaceMatcher::score(kProbe, {withOdd}, kModel);
  const auto b = FaceMatcher::score(kProbe, {without}, kModel);
  ASSERT_EQ(a.size(), 1U);
  ASSERT_EQ(b.size(), 1U);
  EXPECT_FLOAT_EQ(a[0].templateSimilarity, b[0].templateSimilarity);
  EXPECT_NEAR(a[0].bestSampleSimilarity, 0.6, 1e-6);
  // A mismatched sample counts 0, which beats a sample pointing away.
  const auto d = FaceMatcher::score(kProbe, {identity("D", {at(-0.3), {1, 0}})}, kModel);
  ASSERT_EQ(d.size(), 1U);
  EXPECT_EQ(d[0].bestSampleSimilarity, 0.0F);
}

TEST(FaceMatcher, TemplateOfIdentity) {
  EXPECT_EQ(templateOf(identity("A", {})), std::nullopt);
  EXPECT_EQ(templateOf(identity("A", {{}, kProbe})), std::nullopt);
  const auto t = templateOf(identity("A", {{2, 0, 0}, {0, 3, 0}, {1, 1}}));
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 3U);
  EXPECT_NEAR((*t)[0], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR((*t)[1], std::sqrt(0.5), 1e-6);
  EXPECT_EQ((*t)[2], 0.0F);
}

TEST(FaceMatcher, EachStrictnessMeansTheModelsOwnThreshold) {
  // One face at cosine 0.94: a match for the MobileNet model at every strictness; for the high model
  // only up to standard, since its strict threshold is 0.947.
  const std::vector<FaceIdentity> ids{identity("A", {at(0.94)})};
  struct Case {
    const MatchThresholds& model;
    MatchStrictness strictness;
    bool matches;
  };
  const Case cases[] = {{kFaceres, MatchStrictness::relaxed, true},
                        {kFaceres, MatchStrictness::strict, true},
                        {kHigh, MatchStrictness::relaxed, true},
                        {kHigh, MatchStrictness::standard, true},
                        {kHigh, MatchStrictness::strict, false}};
  for (const auto& c : cases)
    EXPECT_EQ(FaceMatcher::match(kProbe, ids, kModel, c.model, c.strictness).has_value(), c.matches)
        << rawValue(c.strictness) << " at standard " << c.model.standard;
  // A face at 0.7 never matches the high model, even when asked for a lower threshold: its range holds.
  EXPECT_FALSE(FaceMatcher::match(kProbe, {identity("A", {at(0.7)})}, kModel, 0.5F, kHigh).has_value());
}

TEST(FaceMatcher, ThresholdsComeFromTheModelsManifest) {
  test::TempDir dir;
  const auto write = [&](const std::string& name, const nlohmann::json& manifest) {
    std::ofstream(dir / (name + ".manifest.json")) << manifest.dump();
  };
  const nlohmann::json good = {
      {"relaxed", 0.6}, {"standard", 0.7}, {"strict", 0.8}, {"minimum", 0.55}, {"maximum", 0.9}};
  write("good", {{"identifier", "x"}, {"matching", good}});
  const ModelFolder folder{dir.path(), dir.path()};
  const auto read = readMatchThresholds(folder, "good");
  ASSERT_TRUE(read.has_value()) << read.error().detail;
  EXPECT_EQ(*read, (MatchThresholds{0.6F, 0.7F, 0.8F, 0.55F, 0.9F}));
  // What the matcher then does with them: 0.75 passes standard, fails strict.
  const std::vector<FaceIdentity> ids{identity("A", {at(0.75)})};
  EXPECT_TRUE(FaceMatcher::match(kProbe, ids, kModel, *read, MatchStrictness::standard).has_value());
  EXPECT_FALSE(FaceMatcher::match(kProbe, ids, kModel, *read, MatchStrictness::strict).has_value());

  struct Bad {
    const char* what;
    nlohmann::json manifest;
  };
  auto without = good;
  without.erase("strict");
  auto outOfOrder = good;
  outOfOrder["relaxed"] = 0.75;
  auto beyondOne = good;
  beyondOne["maximum"] = 1.5;
  auto text = good;
  text["standard"] = "0.7";
  const Bad bad[] = {{"no matching object", {{"identifier", "x"}}},
                     {"a threshold missing", {{"matching", without}}},
                     {"relaxed above standard", {{"matching", outOfOrder}}},
                     {"a maximum beyond 1", {{"matching", beyondOne}}},
                     {"a threshold as text", {{"matching", text}}},
                     {"not an object", {{"matching", nlohmann::json::array({0.6, 0.7})}}}};
  for (const auto& b : bad) {
    write("bad", b.manifest);
    const auto r = readMatchThresholds(folder, "bad");
    ASSERT_FALSE(r.has_value()) << b.what;
    EXPECT_EQ(r.error().kind, ModelError::Kind::wrongModel) << b.what;
  }
  EXPECT_EQ(readMatchThresholds(folder, "absent").error().kind, ModelError::Kind::notFound);
}

TEST(FaceMatcher, ShippedManifestsCarryTheirModelsThresholds) {
  const ModelFolder folder{test::sourceDir() / "models", test::sourceDir() / "models"};
  EXPECT_EQ(readMatchThresholds(folder, "mobilefacenet"), kMobileFaceNet);
  EXPECT_EQ(readMatchThresholds(folder, "faceres"), kFaceres);
  EXPECT_EQ(readMatchThresholds(folder, "resnet-descriptor"), kHigh);
}

}  // namespace
}  // namespace quorvale
