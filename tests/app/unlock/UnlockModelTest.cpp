// The application's model against pretend services: what it builds and starts in which order,
// its readiness, the settings corrections, and every way of saving a face and the password.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "QuorvaleUnlock/app/UnlockModel.h"
#include "tests/app/unlock/PretendUnlockPlatform.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::Calls;
using test::PretendPlatform;

FaceSample sample(float value) {
  std::vector<float> embedding(96, 0.0F);
  embedding[0] = value;
  return FaceSample{embedding, std::nullopt, 0, std::nullopt};
}

class UnlockModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = std::make_shared<PretendPlatform>();
    defaults = std::make_shared<InMemoryDefaultsStore>();
  }
  std::shared_ptr<UnlockModel> makeModel() {
    return UnlockModel::make(platform, platform->loop, defaults, folder.path());
  }
  // Runs the loop until the asynchronous action has answered.
  template <class T>
  void await(const std::optional<T>& answer) {
    for (int i = 0; i < 5000 && !answer; ++i) {
      platform->loop->advance(0.02);
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(answer.has_value()) << "the action never answered";
  }
  PasswordCheckResult savePassword(UnlockModel& model, std::string text,
                                   std::optional<std::vector<FaceSample>> samples = std::nullopt) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::optional<PasswordCheckResult> answer;
    model.saveFaceAndPassword("owner", std::move(samples), bytes, [&](PasswordCheckResult r) { answer = r; });
    EXPECT_TRUE(bytes.empty()) << "the caller's buffer must be emptied at once";
    await(answer);
    return answer.value_or(PasswordCheckResult::unavailable("no answer"));
  }
  // A model with a face and the password saved and the vault open.
  std::shared_ptr<UnlockModel> readyModel() {
    auto model = makeModel();
    EXPECT_EQ(savePassword(*model, "secret", std::vector<FaceSample>{sample(1)}).kind,
              PasswordCheckResult::Kind::correct);
    return model;
  }

  std::shared_ptr<PretendPlatform> platform;
  std::shared_ptr<InMemoryDefaultsStore> defaults;
  test::TempDir folder;
};

TEST_F(UnlockModelTest, CreationBuildsItsPartsInOrderAndStartsNothing) {
  auto model = makeModel();
  EXPECT_EQ(platform->calls, (Calls{"makeLockMonitor", "makeKeyStore(app.kelpmarrows.unlock.vault, vault-key)",
                                    "makeOwnerCheck", "makeKeystrokeInjector"}));
  EXPECT_FALSE(model->coordinator());
  EXPECT_EQ(platform->loop->pendingTimers(), 0U);
  EXPECT_FALSE(model->vaultUnlocked());
}

TEST_F(UnlockModelTest, StartingTheEngineFollowsItsOrderOnce) {
  auto model = makeModel();
  platform->calls.clear();
  model->refresh();
  model->startServices();
  EXPECT_EQ(platform->calls, (Calls{"makeScanner", "makePresenter", "makeSpaceKeyMonitor", "makeActivityMonitor",
                                    "makeClock", "makeLockState", "lockMonitor.start"}));
  ASSERT_TRUE(model->coordinator());
  ASSERT_NE(model->autoLocker(), nullptr);
  EXPECT_TRUE(model->autoLocker()->isRunning());
  platform->calls.clear();
  model->startServices();
  EXPECT_TRUE(platform->calls.empty());
}

TEST_F(UnlockModelTest, AutoLockLimitFollowsTheSetting) {
  auto model = makeModel();
  const std::vector<std::pair<AutoLockInterval, std::optional<Duration>>> table{
      {AutoLockInterval::week, 604800.0},
      {AutoLockInterval::twoWeeks, 1209600.0},
      {AutoLockInterval::month, 2592000.0},
      {AutoLockInterval::never, std::nullopt}};
  for (const auto& [interval, limit] : table) {
    UnlockSettings s = model->settings();
    s.autoLock = interval;
    model->setSettings(s);
    EXPECT_EQ(model->autoLockLimit(), limit) << rawValue(interval);
  }
}

TEST_F(UnlockModelTest, ReadinessReadsEachFact) {
  auto model = readyModel();
  model->refreshCachedAccess();
  struct Case {
    const char* name;
    MatchStrictness strictness;
    bool builtIn;
    std::optional<std::string> camera;
  };
  const std::vector<Case> cases{{"standard on the laptop", MatchStrictness::standard, true, "cam-built-in"},
                                {"strict on an external display", MatchStrictness::strict, false, "cam-external"},
                                {"relaxed", MatchStrictness::relaxed, true, "cam-built-in"}};
  for (const auto& c : cases) {
    UnlockSettings s = model->settings();
    s.strictness = c.strictness;
    s.builtInDisplayCameraID = "cam-built-in";
    s.externalDisplayCameraID = "cam-external";
    s.scanSeconds = 8;
    model->setSettings(s);
    platform->builtIn = c.builtIn;
    const UnlockReadiness r = model->readiness();
    EXPECT_EQ(r.scan.strictness, c.strictness) << c.name;
    EXPECT_EQ(r.scan.cameraID, c.camera) << c.name;
    EXPECT_EQ(r.scanDuration, 8.0) << c.name;
    EXPECT_TRUE(r.vaultUnlocked && r.passwordSaved && r.accessibilityTrusted && r.spaceKeyAccess) << c.name;
    ASSERT_EQ(r.scan.identities.size(), 1U) << c.name;
  }
  // The vault locked: the faces the store holds are still offered, the vault is read directly.
  model->vault().lock();
  EXPECT_FALSE(model->readiness().vaultUnlocked);
  EXPECT_EQ(model->readiness().scan.identities.size(), 1U);
  // A saved camera that is gone now falls back to the default.
  platform->cameras = {"cam-external"};
  platform->builtIn = true;
  model->refreshCachedAccess();
  EXPECT_EQ(model->readiness().scan.cameraID, std::nullopt);
}

TEST_F(UnlockModelTest, ReadinessBeforeAnyLoadOffersNoFaces) {
  auto model = makeModel();
  EXPECT_TRUE(model->readiness().scan.identities.empty());
  EXPECT_FALSE(model->readiness().vaultUnlocked);
}

TEST_F(UnlockModelTest, SettingsCorrections) {
  struct Case {
    const char* name;
    bool face;
    bool password;
    bool turnOn;
    bool endsOn;
  };
  const std::vector<Case> cases{{"nothing saved", false, false, true, false},
                                {"a face but no password", true, false, true, false},
                                {"both saved", true, true, true, true},
                                {"turning off", true, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir own;
    auto model = UnlockModel::make(platform, platform->loop, std::make_shared<InMemoryDefaultsStore>(), own.path());
    if (c.password) {
      ASSERT_EQ(savePassword(*model, "secret", c.face ? std::optional(std::vector{sample(1)}) : std::nullopt).kind,
                PasswordCheckResult::Kind::correct);
    } else if (c.face) {
      std::optional<std::expected<void, UnlockActionError>> done;
      model->saveFace("owner", {sample(1)}, [&](auto r) { done = r; });
      await(done);
    }
    model->startServices();
    model->setEnabled(c.turnOn);
    EXPECT_EQ(model->settings().isEnabled, c.endsOn);
    EXPECT_EQ(model->isEnabled(), c.endsOn);
  }
}

TEST_F(UnlockModelTest, ARefreshTurnsUnlockingOffWhenTheFacesFileWentAway) {
  auto model = readyModel();
  model->setEnabled(true);
  ASSERT_TRUE(model->settings().isEnabled);
  std::filesystem::remove(folder / "Faces.sealed");
  model->refresh();
  EXPECT_FALSE(model->settings().isEnabled);
  EXPECT_EQ(defaults->boolean(UnlockSettings::Keys::enabled), false) << "the correction is saved";
}

TEST_F(UnlockModelTest, SavingTheFaceStampsTheEmbeddersOwnIdentifierAndDimension) {
  auto model = makeModel();
  std::optional<std::expected<void, UnlockActionError>> done;
  model->saveFace("Ada", {sample(1), sample(2)}, [&](auto r) { done = r; });
  await(done);
  ASSERT_TRUE(*done);
  ASSERT_EQ(model->identities().size(), 1U);
  EXPECT_EQ(model->identities()[0].modelIdentifier, "pretend-embedder-7");
  EXPECT_EQ(model->identities()[0].dimension, 96);
  EXPECT_EQ(platform->owner->reasons, (std::vector<std::string>{UnlockModelTexts::saveFaceReason}));
  EXPECT_TRUE(model->isEnrolled());
}

TEST_F(UnlockModelTest, FacesOfAnotherModelAskToBeCapturedAgain) {
  auto model = readyModel();
  ASSERT_TRUE(model->readiness().hasFace());
  const UnlockStatus before = model->status();
  ASSERT_NE(before.kind, UnlockStatus::Kind::faceNeedsCapture);

  // A new version reads faces with another model: the old face is kept but no longer counts.
  platform->stamp = EmbedderStamp{"pretend-embedder-8", 96};
  EXPECT_FALSE(model->readiness().hasFace());
  EXPECT_EQ(model->readiness().scan.identities.size(), 1U) << "the face itself stays saved";
  const UnlockStatus status = model->status();
  EXPECT_EQ(status.kind, UnlockStatus::Kind::faceNeedsCapture);
  ASSERT_EQ(status.fix(), UnlockStatusFix::captureAgain);
  platform->calls.clear();
  model->apply(*status.fix());
  EXPECT_EQ(platform->calls, (Calls{"welcome.begin(addLook)", "welcome.show"}));

  std::optional<std::expected<void, UnlockActionError>> done;
  model->saveFace("again", {sample(2)}, [&](auto r) { done = r; });
  await(done);
  ASSERT_TRUE(*done);
  EXPECT_TRUE(model->readiness().hasFace());
  EXPECT_EQ(model->status(), before);
}

TEST_F(UnlockModelTest, SavingAFaceWithoutTheEmbedderSavesNothing) {
  platform->stamp = std::unexpected(std::string("The face model is missing."));
  auto model = makeModel();
  std::optional<std::expected<void, UnlockActionError>> done;
  model->saveFace("Ada", {sample(1)}, [&](auto r) { done = r; });
  await(done);
  ASSERT_FALSE(*done);
  EXPECT_EQ(done->error().message, "The face model is missing.");
  EXPECT_FALSE(model->isEnrolled());
}

TEST_F(UnlockModelTest, SaveFaceAndPasswordPaths) {
  using Kind = PasswordCheckResult::Kind;
  struct Case {
    const char* name;
    std::string password;
    PasswordCheckResult verdict;
    std::expected<void, OwnerCheckError> owner;
    bool withFace;
    PasswordCheckResult expected;
  };
  const std::vector<Case> cases{
      {"empty", "", PasswordCheckResult::correct(), {}, true, PasswordCheckResult::incorrect()},
      {"wrong", "nope", PasswordCheckResult::incorrect(), {}, true, PasswordCheckResult::incorrect()},
      {"check unavailable",
       "secret",
       PasswordCheckResult::unavailable("PAM is not set up."),
       {},
       false,
       PasswordCheckResult::unavailable("PAM is not set up.")},
      // The password just checked through the system is the owner check: no second ask, which
      // here would have been cancelled or refused.
      {"owner check not asked again (it would cancel)", "secret", PasswordCheckResult::correct(),
       std::unexpected(OwnerCheckError::cancelled()), true, PasswordCheckResult::correct()},
      {"owner check not asked again (it would refuse)", "secret", PasswordCheckResult::correct(),
       std::unexpected(OwnerCheckError::failed("Authentication failure")), false, PasswordCheckResult::correct()},
      {"password alone", "secret", PasswordCheckResult::correct(), {}, false, PasswordCheckResult::correct()},
      {"face and password", "secret", PasswordCheckResult::correct(), {}, true, PasswordCheckResult::correct()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    platform->verifier->answer = c.verdict;
    platform->owner->answer = c.owner;
    test::TempDir own;
    auto model = UnlockModel::make(platform, platform->loop, defaults, own.path());
    model->startServices();
    UnlockSettings s = model->settings();
    s.passwordHealth = PasswordHealth{1, false, false};
    model->setSettings(s);
    const auto result =
        savePassword(*model, c.password, c.withFace ? std::optional(std::vector{sample(1)}) : std::nullopt);
    EXPECT_EQ(result.kind, c.expected.kind);
    if (c.expected.kind == Kind::unavailable) {
      EXPECT_NE(result.message.find(c.expected.message), std::string::npos) << result.message;
    }
    EXPECT_TRUE(platform->owner->reasons.empty()) << "the login password is asked once, by the set-up's own check";
    // The check saw the password once, unless it was empty.
    EXPECT_EQ(platform->verifier->seen.size(), c.password.empty() ? 0U : 1U);
    const bool saved = result.kind == Kind::correct;
    EXPECT_EQ(model->hasPassword(), saved);
    EXPECT_EQ(model->isEnrolled(), saved && c.withFace);
    if (saved) {
      EXPECT_EQ(model->settings().passwordHealth, PasswordHealth{}) << "health starts clear";
      // What was sealed opens to the same bytes.
      std::string opened;
      ASSERT_TRUE(model->password().withSavedPassword(
          [&](std::span<const std::uint8_t> bytes) { opened.assign(bytes.begin(), bytes.end()); }));
      EXPECT_EQ(opened, c.password);
    }
  }
}

TEST_F(UnlockModelTest, ARetryAfterAFailedPasswordWriteAddsTheFaceOnce) {
  auto model = makeModel();
  model->startServices();
  ASSERT_EQ(savePassword(*model, "secret").kind, PasswordCheckResult::Kind::correct);
  // A folder where the sealed password goes: its write cannot replace it.
  const auto blocker = folder.path() / "Password.sealed";
  std::filesystem::remove(blocker);
  std::filesystem::create_directories(blocker / "in-the-way");
  const auto failed = savePassword(*model, "secret", std::vector<FaceSample>{sample(1)});
  EXPECT_EQ(failed.kind, PasswordCheckResult::Kind::unavailable);
  std::filesystem::remove_all(blocker);
  ASSERT_EQ(savePassword(*model, "secret", std::vector<FaceSample>{sample(1)}).kind,
            PasswordCheckResult::Kind::correct);
  EXPECT_EQ(model->identities().size(), 1U) << "the failed save kept no face of its own";
  EXPECT_TRUE(model->hasPassword());
}

TEST_F(UnlockModelTest, OpeningTheVaultReportsFailuresButNotACancel) {
  auto model = readyModel();
  model->vault().lock();
  model->refresh();
  platform->owner->answer = std::unexpected(OwnerCheckError::cancelled());
  std::optional<bool> done;
  model->openVault([&] { done = true; });
  await(done);
  EXPECT_FALSE(model->problem());
  platform->owner->answer = std::unexpected(OwnerCheckError::failed("Authentication failure"));
  done.reset();
  model->openVault([&] { done = true; });
  await(done);
  // Said in the user's words, not PAM's raw "Authentication failure".
  EXPECT_EQ(model->problem(), std::optional<std::string>(UnlockModelTexts::ownerCheckTurnedDown));
  EXPECT_FALSE(model->vaultUnlocked());
}

// The wait after too many wrong passwords counts down on its card, second by second, with the vault's
// own note, and the card goes by itself when the wait is over; a problem that takes its place, or
// dismissing it, ends the count.
TEST_F(UnlockModelTest, TheWaitAfterTooManyWrongPasswordsCountsDownAndClearsItself) {
  auto model = readyModel();
  model->vault().lock();
  model->refresh();
  auto& loop = *platform->loop;
  const std::string note = "The count can\u2019t be saved.";
  const auto openWith = [&](OwnerCheckError error) {
    platform->owner->answer = std::unexpected(std::move(error));
    std::optional<bool> done;
    model->openVault([&] { done = true; });
    await(done);
  };
  openWith(OwnerCheckError::tooManyAttempts(30, note));
  EXPECT_TRUE(model->problemIsWait());
  EXPECT_EQ(model->problem(), "Too many wrong passwords. Try again in 30 seconds. " + note);
  loop.advance(1);
  EXPECT_EQ(model->problem(), "Too many wrong passwords. Try again in 29 seconds. " + note);
  loop.advance(27.5);
  EXPECT_EQ(model->problem(), "Too many wrong passwords. Try again in 2 seconds. " + note);
  loop.advance(1.6);
  EXPECT_EQ(model->problem(), std::nullopt) << "the card stays after the wait";
  EXPECT_FALSE(model->problemIsWait());
  loop.advance(5);
  EXPECT_EQ(model->problem(), std::nullopt);

  // Another problem in its place: that one stays, and the count no longer runs.
  openWith(OwnerCheckError::tooManyAttempts(20));
  openWith(OwnerCheckError::failed("Authentication failure"));
  EXPECT_FALSE(model->problemIsWait());
  loop.advance(30);
  EXPECT_EQ(model->problem(), std::optional<std::string>(UnlockModelTexts::ownerCheckTurnedDown));
  // Dismissed: it does not come back as the seconds pass.
  openWith(OwnerCheckError::tooManyAttempts(20));
  EXPECT_TRUE(model->problemIsWait());
  model->clearProblem();
  loop.advance(2);
  EXPECT_EQ(model->problem(), std::nullopt);
  EXPECT_FALSE(model->problemIsWait());
}

TEST_F(UnlockModelTest, LockEventsReachTheEngineAfterTheirDelayAndPreloadOnlyWhenReady) {
  auto model = readyModel();
  model->setEnabled(true);
  model->startServices();
  std::vector<LockEvent> seen;
  std::vector<std::string> log;
  model->coordinator()->onLog = [&](const std::string& line) { log.push_back(line); };
  auto watch = model->observeLockEvents([&](LockEvent e) { seen.push_back(e); });
  auto& monitor = model->lockMonitor();
  monitor.onEvent(LockEvent::screenLocked);
  EXPECT_EQ(platform->scanner->preloads, 1);
  EXPECT_EQ(seen, std::vector<LockEvent>{LockEvent::screenLocked});
  platform->loop->advance(0.29);
  EXPECT_TRUE(log.empty());
  platform->loop->advance(0.02);
  EXPECT_EQ(log, std::vector<std::string>{"Locked: waiting for you to come back"});
  // With the vault closed nothing preloads.
  model->vault().lock();
  platform->loop->runPending();
  monitor.onEvent(LockEvent::screenLocked);
  EXPECT_EQ(platform->scanner->preloads, 1);
}

TEST_F(UnlockModelTest, TheUpdatePasswordWindowOpensAfterItsDelay) {
  auto model = readyModel();
  model->startServices();
  platform->calls.clear();
  model->coordinator()->onAskToUpdatePassword();
  platform->loop->advance(1.19);
  EXPECT_TRUE(platform->calls.empty());
  platform->loop->advance(0.02);
  EXPECT_EQ(platform->calls, (Calls{"welcome.begin(updatePassword)", "welcome.show"}));
}

TEST_F(UnlockModelTest, FaceEditsAndRemovingTheLastFace) {
  auto model = readyModel();
  model->setEnabled(true);
  const Uuid id = model->identities().at(0).id;
  model->renameFace(id, "Grace");
  EXPECT_EQ(model->identities().at(0).name, "Grace");
  model->setFace(id, false);
  EXPECT_FALSE(model->identities().at(0).isEnabled);
  model->removeFace(id);
  EXPECT_TRUE(model->identities().empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "Faces.sealed"));
  EXPECT_FALSE(model->settings().isEnabled);
  EXPECT_FALSE(model->problem());
}

TEST_F(UnlockModelTest, DeletingEverythingKeepsTheOtherChoices) {
  auto model = readyModel();
  UnlockSettings s = model->settings();
  s.hasFinishedWelcome = true;
  s.strictness = MatchStrictness::strict;
  s.passwordHealth = PasswordHealth{2, true, true};
  model->setSettings(s);
  model->setEnabled(true);
  model->deleteAllData();
  EXPECT_FALSE(model->isEnrolled());
  EXPECT_FALSE(model->hasPassword());
  EXPECT_TRUE(model->identities().empty());
  EXPECT_FALSE(model->settings().isEnabled);
  EXPECT_TRUE(model->settings().hasFinishedWelcome);
  EXPECT_EQ(model->settings().strictness, MatchStrictness::strict);
  EXPECT_EQ(model->settings().passwordHealth, PasswordHealth{});
  EXPECT_FALSE(platform->keyStore->item.has_value()) << "the vault key goes too";
}

TEST_F(UnlockModelTest, TheLoginItemIsSetUpOnceByItself) {
  auto model = makeModel();
  model->setUpLoginItemOnce();
  EXPECT_TRUE(platform->login.registered);
  model->setLoginItem(false);
  model->setUpLoginItemOnce();
  EXPECT_FALSE(platform->login.registered) << "the user's later choice stands";
  platform->login.failure = "Couldn\u2019t write the login item.";
  model->setLoginItem(true);
  EXPECT_EQ(model->problem(), "Couldn\u2019t write the login item.");
}

TEST_F(UnlockModelTest, AnswersFromTheWorkersLandOnTheMainLoopWithoutItsClockMoving) {
  auto model = makeModel();
  const TimePoint started = platform->loop->now();
  std::vector<std::uint8_t> bytes{'s', 'e', 'c', 'r', 'e', 't'};
  std::optional<PasswordCheckResult> answer;
  // The password check, then the vault's opening, each on its worker and each handed back by a post.
  model->saveFaceAndPassword("owner", std::vector<FaceSample>{sample(1)}, bytes,
                             [&](PasswordCheckResult r) { answer = r; });
  while (!answer && platform->loop->waitForPosted(60)) platform->loop->runPending();
  ASSERT_TRUE(answer.has_value()) << "an answer waited for the clock";
  EXPECT_EQ(answer->kind, PasswordCheckResult::Kind::correct);
  EXPECT_EQ(platform->loop->now(), started);
  EXPECT_EQ(platform->loop->pendingTimers(), 0U) << "nothing looks again later";
}

TEST_F(UnlockModelTest, TheFacesFileIsDecryptedOnTheVaultsWorkerBeforeTheAnswerLands) {
  readyModel();
  // Another model on the same folder and keys: its faces are not loaded yet.
  auto model = makeModel();
  ASSERT_FALSE(model->faces().isLoaded());
  std::optional<bool> opened;
  model->openVault([&] { opened = true; });
  // A second wish to open joins the attempt; its answer comes on the vault's worker after the first's.
  std::promise<void> behind;
  model->vault().unlock("test", false, [&](const Vault::UnlockResult&) { behind.set_value(); });
  behind.get_future().wait();
  // Gone before the main loop takes the answer: only a file read before now still shows the face.
  ASSERT_TRUE(std::filesystem::remove(folder.path() / "Faces.sealed"));
  await(opened);
  EXPECT_TRUE(model->faces().isLoaded());
  EXPECT_EQ(model->faces().identities().size(), 1U);
}

TEST_F(UnlockModelTest, WhatItHandedOutDoesNothingOnceItIsGone) {
  // Held by a plain owner: nothing of the model relies on a shared pointer.
  auto model = std::make_unique<UnlockModel>(platform, platform->loop, defaults, folder.path());
  ASSERT_EQ(savePassword(*model, "secret", std::vector<FaceSample>{sample(1)}).kind,
            PasswordCheckResult::Kind::correct);
  model->vault().lock();
  model->refresh();
  platform->owner->gated = true;
  std::optional<bool> opened;
  model->openVault([&] { opened = true; });
  // The first owner check: saving the password asked none.
  platform->owner->waitUntilStarted(1);
  // A change of access posted to the main loop, and the owner check answered while its poll waits.
  platform->trust.notify(false);
  platform->owner->release();
  model.reset();
  for (int i = 0; i < 10; ++i) platform->loop->advance(0.02);
  EXPECT_FALSE(opened) << "the opening finished into a model that is gone";
  EXPECT_EQ(platform->loop->pendingTimers(), 0U) << "the poll stopped with the model";
}

}  // namespace
}  // namespace quorvale
