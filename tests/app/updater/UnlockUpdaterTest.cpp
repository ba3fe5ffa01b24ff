#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unicode/locid.h>

#include <atomic>
#include <memory>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/system/LaunchReason.h"
#include "QuorvaleUnlock/updater/UnlockUpdater.h"
#include "QuorvaleUnlock/updater/UpdateSignature.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using namespace UnlockUpdateRules;

TEST(FeedOverride, HonouredOnlyForTheMakersHostOverHttpsOrThisComputer) {
  struct Case {
    std::optional<std::string> stored;
    bool honoured;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {"http://localhost:8080/feed.xml", true},
      {"http://127.0.0.1:9000/feed", true},
      {"http://[::1]:9000/feed", true},
      {"https://localhost/feed", true},
      {"ftp://localhost/feed", false},
      {"http://updates.kelpmarrows.app/feed", false},
      {"https://updates.kelpmarrows.app/feed", true},
      {"https://beta.updates.kelpmarrows.app/feed", true},
      {"https://evilupdates.kelpmarrows.app/feed", false},
      {"https://updates.kelpmarrows.app.evil.example/feed", false},
      {"https://UPDATES.Kelpmarrows.App/feed", true},
      {"https://LocalHost/feed", true},
      {"HTTPS://updates.kelpmarrows.app/feed", false},
      {"https://example.org/feed", false},
      {"not an address", false},
      {"https:///feed", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto result = feedURL(c.stored, "updates.kelpmarrows.app");
    EXPECT_EQ(result.has_value(), c.honoured) << c.stored.value_or("(none)");
    // An honoured override is the stored text unchanged.
    if (result) {
      EXPECT_EQ(*result, *c.stored);
    }
  }
  EXPECT_FALSE(feedURL("https://anything.example/feed", "").has_value()) << "no domain configured";
}

TEST(BestItem, NeverMovesToANewMajorVersion) {
  using K = BestItemChoice::Kind;
  struct Case {
    const char* name;
    std::optional<std::string> version, build;
    std::vector<UpdateFeedItem> items;
    BestItemChoice choice;
  };
  const std::vector<Case> cases = {
      {"no newer major: the framework chooses",
       "1.4.2",
       "142",
       {{"1.5.0", "150"}, {"1.6.0", "160"}},
       {K::frameworkChooses, 0}},
      {"a newer major: the newest of ours",
       "1.4.2",
       "142",
       {{"2.0.0", "200"}, {"1.5.0", "150"}, {"1.4.1", "141"}},
       {K::item, 1}},
      {"only older of ours: nothing", "1.4.2", "142", {{"2.0.0", "200"}, {"1.4.1", "141"}}, {K::noUpdate, 0}},
      {"equal builds: the first in the feed",
       "1.4.2",
       "142",
       {{"2.1.0", "210"}, {"1.4.3", "150"}, {"1.4.4", "150"}},
       {K::item, 1}},
      {"the same build counts", "1.4.2", "142", {{"2.0.0", "200"}, {"1.4.2", "142"}}, {K::item, 1}},
      {"builds compare as numbers", "1.4.2", "9", {{"2.0", "200"}, {"1.9", "10"}, {"1.8", "8"}}, {K::item, 1}},
      {"unparsable running version", "2026.01-nightly-x", "1", {{"3.0", "3"}}, {K::frameworkChooses, 0}},
      {"missing version reads as 0", std::nullopt, std::nullopt, {{"1.0", "1"}, {"0.9", "0"}}, {K::item, 1}},
      {"unparsable items are skipped", "1.0", "10", {{"2.0", "20"}, {"banana", "99"}, {"1.1", "11"}}, {K::item, 2}},
      {"an item without a build never beats the running one",
       "1.0",
       "10",
       {{"2.0", "20"}, {"1.2", std::nullopt}},
       {K::noUpdate, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(bestItem(c.version, c.build, c.items), c.choice) << c.name;
}

TEST(CanUpdate, NeedsAnInstalledBuildWithFeedAndKey) {
  struct Case {
    UpdateBuildFacts facts;
    bool can;
  };
  const std::vector<Case> cases = {
      {{true, "https://u.example/feed", "KEY", ""}, true},
      {{false, "https://u.example/feed", "KEY", ""}, false},
      {{true, "", "KEY", ""}, false},
      {{true, "https://u.example/feed", "", ""}, false},
      {{true, "", "", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(canUpdate(c.facts), c.can);
}

class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    saved_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }
  icu::Locale saved_;
};

TEST_F(StatusLine, VersionThenReadyOrLastCheck) {
  const TimePoint now = 800'000'000;
  struct Case {
    std::optional<std::string> pending;
    std::optional<TimePoint> checked;
    std::string line;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "Version 1.4.2 (142)"},
      {"1.5.0", now - 300, "Version 1.4.2 (142) \u00b7 an update is ready"},
      {std::nullopt, now - 300, "Version 1.4.2 (142) \u00b7 checked 5 minutes ago"},
      {std::nullopt, now - 86400 - 600, "Version 1.4.2 (142) \u00b7 checked yesterday"},
      {std::nullopt, now - 3 * 86400, "Version 1.4.2 (142) \u00b7 checked 3 days ago"},
      {std::nullopt, now - 3600, "Version 1.4.2 (142) \u00b7 checked 1 hour ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(statusLine("1.4.2 (142)", c.pending, c.checked, now), c.line);
}

// A framework that records what the wrapper does to it.
class PretendDriver final : public UpdaterDriver {
 public:
  bool canCheckForUpdates() const override { return canCheck; }
  std::optional<TimePoint> lastUpdateCheck() const override { return last; }
  bool automaticallyChecks() const override { return automatic; }
  void setAutomaticallyChecks(bool on) override {
    automatic = on;
    ++automaticWrites;
  }
  void checkForUpdates() override { ++checks; }
  Subscription observe(Property property, std::function<void()> changed) override {
    handlers[int(property)] = std::move(changed);
    ++*observing;
    return Subscription([this, property, count = observing] {
      --*count;
      handlers[int(property)] = nullptr;
    });
  }
  void fire(Property p) {
    if (handlers[int(p)]) handlers[int(p)]();
  }
  bool canCheck = true;
  std::optional<TimePoint> last = 700'000'000;
  bool automatic = true;
  int automaticWrites = 0;
  int checks = 0;
  std::function<void()> handlers[3];
  // Outlives the driver, so a test sees whether every observation ended.
  std::shared_ptr<int> observing = std::make_shared<int>(0);
};

class PretendFramework final : public UpdateFramework {
 public:
  std::unique_ptr<UpdaterDriver> startUpdater(UpdaterDelegate& d) override {
    ++starts;
    delegate = &d;
    auto driver = std::make_unique<PretendDriver>();
    started = driver.get();
    return driver;
  }
  int starts = 0;
  UpdaterDelegate* delegate = nullptr;
  PretendDriver* started = nullptr;
};

class Updater : public ::testing::Test {
 protected:
  std::shared_ptr<UnlockUpdater> make(UpdateBuildFacts build) {
    return UnlockUpdater::make(services(std::move(build)));
  }
  UnlockUpdater::Services services(UpdateBuildFacts build) {
    UnlockUpdater::Services s;
    s.loop = loop_;
    s.framework = framework_;
    s.defaults = &defaults_;
    s.build = std::move(build);
    s.shortVersion = "1.4.2";
    s.buildVersion = "142";
    s.versionText = "1.4.2 (142)";
    s.activateApplication = [this] { ++activations_; };
    return s;
  }
  UpdateBuildFacts installed() {
    return {true, "https://updates.kelpmarrows.app/feed", "KEY", "updates.kelpmarrows.app"};
  }

  std::shared_ptr<test::ManualMainLoop> loop_ = std::make_shared<test::ManualMainLoop>();
  std::shared_ptr<PretendFramework> framework_ = std::make_shared<PretendFramework>();
  InMemoryDefaultsStore defaults_;
  int activations_ = 0;
};

TEST_F(Updater, ABuildWithoutFeedOrKeyNeverStarts) {
  for (UpdateBuildFacts facts : {UpdateBuildFacts{true, "", "", ""}, UpdateBuildFacts{true, "https://x/f", "", ""},
                                 UpdateBuildFacts{false, "https://x/f", "KEY", ""}}) {
    auto updater = make(facts);
    EXPECT_FALSE(updater->canUpdate());
    updater->start();
    updater->checkForUpdates();
    EXPECT_FALSE(updater->isStarted());
    EXPECT_FALSE(updater->canCheck());
  }
  EXPECT_EQ(framework_->starts, 0);
  EXPECT_EQ(activations_, 0);
}

TEST_F(Updater, StartsOnceAndMirrorsTheFramework) {
  auto updater = make(installed());
  updater->start();
  updater->start();
  EXPECT_EQ(framework_->starts, 1);
  EXPECT_TRUE(updater->canCheck());
  EXPECT_EQ(updater->lastChecked(), 700'000'000);
  EXPECT_TRUE(updater->checksAutomatically());
  EXPECT_EQ(framework_->started->automaticWrites, 0) << "nothing to write back at start";
  updater->checkForUpdates();
  EXPECT_EQ(activations_, 1);
  EXPECT_EQ(framework_->started->checks, 1);
}

TEST_F(Updater, ChangesInTheFrameworkArriveOnTheMainLoopWithoutAnEcho) {
  auto updater = make(installed());
  updater->start();
  PretendDriver* driver = framework_->started;
  driver->automatic = false;
  driver->last = 750'000'000;
  driver->canCheck = false;
  driver->fire(UpdaterDriver::Property::automaticChecks);
  driver->fire(UpdaterDriver::Property::lastCheck);
  driver->fire(UpdaterDriver::Property::canCheck);
  EXPECT_TRUE(updater->checksAutomatically()) << "stored only on the main loop";
  loop_->runPending();
  EXPECT_FALSE(updater->checksAutomatically());
  EXPECT_EQ(updater->lastChecked(), 750'000'000);
  EXPECT_FALSE(updater->canCheck());
  EXPECT_EQ(driver->automaticWrites, 0);
  // Written from the About page: the framework follows.
  updater->setChecksAutomatically(true);
  EXPECT_TRUE(driver->automatic);
  EXPECT_EQ(driver->automaticWrites, 1);
}

TEST_F(Updater, AnswersTheFrameworksQuestions) {
  auto updater = make(installed());
  updater->start();
  UpdaterDelegate& d = *framework_->delegate;
  EXPECT_EQ(d.allowedChannels(), std::vector<std::string>{"quorvale"});
  EXPECT_TRUE(d.mayPerformUpdateCheck());
  EXPECT_TRUE(d.supportsGentleReminders());
  EXPECT_TRUE(d.shouldShowScheduledUpdate(true));
  EXPECT_FALSE(d.shouldShowScheduledUpdate(false));
  EXPECT_EQ(d.feedURLOverride(), std::nullopt);
  (void)defaults_.setString(feedURLKey, "http://localhost:8000/feed");
  EXPECT_EQ(d.feedURLOverride(), "http://localhost:8000/feed");
  (void)defaults_.setString(feedURLKey, "http://updates.kelpmarrows.app/feed");
  EXPECT_EQ(d.feedURLOverride(), std::nullopt);
  EXPECT_EQ(d.bestValidUpdate({{"2.0.0", "200"}, {"1.5.0", "150"}}), (BestItemChoice{BestItemChoice::Kind::item, 1}));
}

TEST_F(Updater, PendingVersionFollowsTheGentleReminder) {
  auto updater = make(installed());
  updater->start();
  UpdaterDelegate& d = *framework_->delegate;
  d.willHandleShowingUpdate(true, {"1.5.0", "150"});
  loop_->runPending();
  EXPECT_EQ(updater->pendingVersion(), std::nullopt);
  d.willHandleShowingUpdate(false, {"1.5.0", "150"});
  EXPECT_EQ(updater->pendingVersion(), std::nullopt) << "set on the main loop";
  loop_->runPending();
  EXPECT_EQ(updater->pendingVersion(), "1.5.0");
  EXPECT_EQ(updater->statusLine(800'000'000), "Version 1.4.2 (142) \u00b7 an update is ready");
  d.userAttendedToUpdate();
  loop_->runPending();
  EXPECT_EQ(updater->pendingVersion(), std::nullopt);
  d.willHandleShowingUpdate(false, {"1.5.1", "151"});
  d.updateSessionWillFinish();
  loop_->runPending();
  EXPECT_EQ(updater->pendingVersion(), std::nullopt);
}

TEST_F(Updater, TheRelaunchIsMarkedBeforeItHappens) {
  auto updater = make(installed());
  updater->start();
  framework_->delegate->willRelaunchApplication();
  EXPECT_EQ(defaults_.date(LaunchReasons::relaunchMarkerKey), loop_->now());
}

TEST_F(Updater, ObservationsEndWithTheUpdater) {
  auto updater = make(installed());
  updater->start();
  PretendDriver* driver = framework_->started;
  const std::shared_ptr<int> observing = driver->observing;
  EXPECT_GT(*observing, 0);
  driver->fire(UpdaterDriver::Property::canCheck);
  updater.reset();  // the driver goes with it; the posted store finds no updater
  EXPECT_EQ(*observing, 0) << "an observation outlived the updater";
  loop_->runPending();  // the store posted before the updater went runs as a no-op
}

TEST_F(Updater, WhatTheFrameworkPostsFindsNoUpdaterOnceItIsGone) {
  // Held by a plain owner: nothing of the updater relies on a shared pointer.
  auto updater = std::make_unique<UnlockUpdater>(services(installed()));
  int changes = 0;
  updater->onChange = [&changes] { ++changes; };
  updater->start();
  ASSERT_EQ(changes, 1);
  PretendDriver* driver = framework_->started;
  driver->canCheck = false;
  driver->automatic = false;
  driver->fire(UpdaterDriver::Property::canCheck);
  driver->fire(UpdaterDriver::Property::lastCheck);
  driver->fire(UpdaterDriver::Property::automaticChecks);
  framework_->delegate->willHandleShowingUpdate(false, {"1.5.0", "150"});
  framework_->delegate->userAttendedToUpdate();
  updater.reset();
  loop_->runPending();
  EXPECT_EQ(changes, 1) << "nothing stored into an updater that is gone";
}

// A real Ed25519 key pair made for the test.
struct KeyPair {
  std::string publicKey;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};

  KeyPair() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &raw);
    key.reset(raw);
    unsigned char pub[32];
    std::size_t len = sizeof pub;
    EVP_PKEY_get_raw_public_key(raw, pub, &len);
    publicKey = base64(pub, len);
  }
  std::string sign(const std::vector<std::uint8_t>& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &len, data.data(), data.size());
    return base64(sig, len);
  }
  static std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(std::size_t(n));
    return out;
  }
};

TEST(UpdateSignatureGate, OnlyAGenuineSignatureLetsAnArchiveThrough) {
  const KeyPair maker;
  const KeyPair stranger;
  const std::vector<std::uint8_t> archive = {'u', 'p', 'd', 'a', 't', 'e', 0, 1, 2, 3};
  std::vector<std::uint8_t> tampered = archive;
  tampered.back() ^= 1;
  const std::string signature = maker.sign(archive);

  const auto ok = verifyUpdate(archive, signature, maker.publicKey);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->bytes(), archive);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
    std::string signature, key;
    UpdateSignatureError error;
  };
  const std::vector<Case> cases = {
      {"tampered archive", tampered, signature, maker.publicKey, UpdateSignatureError::mismatch},
      {"signed by someone else", archive, stranger.sign(archive), maker.publicKey, UpdateSignatureError::mismatch},
      {"no signature", archive, "", maker.publicKey, UpdateSignatureError::badSignature},
      {"truncated signature", archive, signature.substr(0, 40), maker.publicKey, UpdateSignatureError::badSignature},
      {"no key", archive, signature, "", UpdateSignatureError::badKey},
      {"key of the wrong size", archive, signature, KeyPair::base64(reinterpret_cast<const unsigned char*>("short"), 5),
       UpdateSignatureError::badKey},
  };
  for (const Case& c : cases) {
    const auto result = verifyUpdate(c.archive, c.signature, c.key);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace quorvale
