// The engine's embedders by name, MobileFaceNet as the default, and what becomes of faces saved with an
// earlier one: they stay saved but never match until captured again.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "QuorvaleUnlockCore/faces/MobileFaceNetEmbedder.h"
#include "QuorvaleUnlockCore/faces/ResnetEmbedder.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

struct FaceModelsFixture : ::testing::Test {
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
    QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "the face photographs");
  }
};

TEST_F(FaceModelsFixture, LoadsEachEmbedderByNameAndMobileFaceNetByDefault) {
  const auto folder = test::buildModelFolder();
  struct Case {
    std::string_view name;
    const char* identifier;
    std::int64_t dimension;
    int side;
  };
  const Case cases[] = {{"mobilefacenet", MobileFaceNetEmbedder::expectedIdentifier, 192, 112},
                        {"resnet-descriptor", ResnetEmbedder::expectedIdentifier, 128, 150},
                        {"faceres", FaceresEmbedder::expectedIdentifier, 1024, 224}};
  for (const auto& c : cases) {
    const auto e = FaceModels::loadEmbedder(folder, c.name);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    EXPECT_EQ((*e)->modelIdentifier(), c.identifier);
    EXPECT_EQ((*e)->dimension(), c.dimension);
    EXPECT_EQ((*e)->alignmentTemplate().side, c.side);
    // What a saved face is stamped with, known without loading, is what the loaded embedder says.
    EXPECT_EQ(FaceModels::embedderIdentifier(c.name), (*e)->modelIdentifier());
    EXPECT_EQ(FaceModels::embedderDimension(c.name), (*e)->dimension());
  }
  EXPECT_FALSE(FaceModels::embedderDimension("no-such-model").has_value());
  const auto unknown = FaceModels::loadEmbedder(folder, "no-such-model");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, FaceModelError::Kind::notFound);
  const auto models = FaceModels::loadRecognition(folder);
  ASSERT_TRUE(models.has_value()) << models.error().message();
  EXPECT_EQ(models->embedder->modelIdentifier(), MobileFaceNetEmbedder::expectedIdentifier);
  EXPECT_EQ(FaceModels::embedderNames.front(), "mobilefacenet");
}

TEST_F(FaceModelsFixture, FacesSavedWithAnEarlierEmbedderNeverMatch) {
  const auto folder = test::buildModelFolder();
  auto models = FaceModels::loadRecognition(folder);
  ASSERT_TRUE(models.has_value()) << models.error().message();
  const auto person = *test::faceFixturesDir() / "person-a";
  const auto enrol = [&](const std::shared_ptr<FaceEmbedder>& embedder) {
    const FaceRecognizer recognizer(models->detector, embedder, 0.0);
    FaceIdentity identity;
    identity.name = "person-a";
    identity.modelIdentifier = embedder->modelIdentifier();
    identity.dimension = embedder->dimension();
    for (const char* photo : {"1.jpg", "2.jpg"}) {
      const auto r = recognizer.recognize(cv::imread((person / photo).string()), std::nullopt);
      EXPECT_TRUE(r.has_value());
      if (r) identity.samples.push_back({r->embedding, "centre", 0, std::nullopt});
    }
    return identity;
  };
  const FaceRecognizer current(models->detector, models->embedder, 0.0);
  const auto probe = current.recognize(cv::imread((person / "3.jpg").string()), std::nullopt);
  ASSERT_TRUE(probe.has_value());
  const auto& embedder = *models->embedder;
  const auto recaptured = enrol(models->embedder);
  ASSERT_EQ(recaptured.samples.size(), 2u);
  // Faces saved before the default changed (the residual descriptor) and with the other embedder.
  for (const char* earlier : {"resnet-descriptor", "faceres"}) {
    auto older = FaceModels::loadEmbedder(folder, earlier);
    ASSERT_TRUE(older.has_value()) << older.error().message();
    const auto saved = enrol(*older);
    ASSERT_EQ(saved.samples.size(), 2u);
    EXPECT_TRUE(saved.isFromAnotherModel(embedder.modelIdentifier())) << earlier;
    for (MatchStrictness s : MatchStrictnesses::allCases) {
      EXPECT_FALSE(
          FaceMatcher::match(probe->embedding, {saved}, embedder.modelIdentifier(), embedder.matchThresholds(), s)
              .has_value())
          << earlier << ", " << rawValue(s);
      const auto m = FaceMatcher::match(probe->embedding, {saved, recaptured}, embedder.modelIdentifier(),
                                        embedder.matchThresholds(), s);
      ASSERT_TRUE(m.has_value()) << earlier << ", " << rawValue(s);
      EXPECT_EQ(m->identity.modelIdentifier, embedder.modelIdentifier());
    }
    EXPECT_TRUE(FaceMatcher::score(probe->embedding, {saved}, embedder.modelIdentifier()).empty()) << earlier;
  }
}

}  // namespace
}  // namespace quorvale
