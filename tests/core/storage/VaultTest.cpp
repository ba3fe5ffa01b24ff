#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "QuorvaleUnlockCore/storage/Vault.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::AnsweringOwnerCheck;
using test::dumpedRanges;
using test::InMemoryKeyStore;
using test::occurrencesInDumpedMemory;

struct VaultWorld {
  std::shared_ptr<InMemoryKeyStore> store = std::make_shared<InMemoryKeyStore>();
  std::shared_ptr<AnsweringOwnerCheck> owner = std::make_shared<AnsweringOwnerCheck>();
  bool sealedDataExists = false;
  std::atomic<double> now{5000.0};
  Vault vault{store, owner, [this] { return sealedDataExists; }, [this] { return now.load(); }};
  test::ManualMainLoop loop;
  int notifications = 0;
  std::vector<std::thread::id> observerThreads;
  Vault::Observation observation = vault.observeChanges(loop, [this](Vault& changed) {
    EXPECT_EQ(&changed, &vault);
    ++notifications;
    observerThreads.push_back(std::this_thread::get_id());
  });

  // The observers that the main loop has called so far, after it ran what was posted to it.
  int delivered() {
    loop.runPending();
    return notifications;
  }

  Vault::UnlockResult unlock(const std::string& reason = "to test") { return vault.unlock(reason).get(); }
};

struct VaultFixture : ::testing::Test, VaultWorld {};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(VaultFixture, FirstUnlockWithNothingSavedCreatesReadsBackAndUsesANewKey) {
  ASSERT_TRUE(unlock());
  EXPECT_TRUE(vault.isUnlocked());
  ASSERT_TRUE(store->item);
  EXPECT_EQ(store->item->size(), 32U);
  EXPECT_EQ(store->saves, 1);
  EXPECT_EQ(delivered(), 1);
  EXPECT_EQ(vault.lastActivityAt(), 5000.0);
  EXPECT_EQ(owner->reasons, std::vector<std::string>{"to test"});

  // The key in memory is the stored one: a box sealed now opens in a new vault over the same store.
  auto box = vault.seal(bytes("hello"), VaultPurpose::password);
  ASSERT_TRUE(box);
  Vault second(store, owner, [] { return true; });
  ASSERT_TRUE(second.unlock("again").get());
  auto opened = second.open(*box, VaultPurpose::password);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->span().begin(), opened->span().end()), "hello");
}

TEST_F(VaultFixture, UnlockOnAnUnlockedVaultAsksNobodyAndChangesNothing) {
  ASSERT_TRUE(unlock());
  now = 6000.0;
  ASSERT_TRUE(unlock("second"));
  EXPECT_EQ(owner->reasons.size(), 1U);
  EXPECT_EQ(delivered(), 1);
  EXPECT_EQ(vault.lastActivityAt(), 5000.0);
}

// A caller that just confirmed the owner the same way opens the vault without a second ask; the
// key rules still hold.
TEST_F(VaultFixture, AnUnlockAfterTheOwnerWasConfirmedAsksNobody) {
  owner->answer = std::unexpected(OwnerCheckError::cancelled());
  ASSERT_TRUE(vault.unlock("save your password", true).get());
  EXPECT_TRUE(vault.isUnlocked());
  EXPECT_TRUE(owner->reasons.empty());
  EXPECT_EQ(store->saves, 1);
  vault.lock();
  sealedDataExists = true;
  store->item.reset();
  const auto missing = vault.unlock("save your password", true).get();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), VaultUnlockError{VaultError::keyMissingButDataExists});
  EXPECT_TRUE(owner->reasons.empty());
}

TEST_F(VaultFixture, ConcurrentUnlocksShareOnePromptAndOneResult) {
  owner->gated = true;
  owner->answer = std::unexpected(OwnerCheckError::cancelled());
  auto first = vault.unlock("first reason");
  owner->waitUntilStarted(1);
  auto second = vault.unlock("second reason");
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  owner->release();
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_EQ(owner->reasons, std::vector<std::string>{"first reason"});
  ASSERT_FALSE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.error().message(), "Cancelled.");
  EXPECT_FALSE(vault.isUnlocked());

  // After a cancelled prompt the next call asks again.
  owner->gated = false;
  owner->answer = {};
  ASSERT_TRUE(unlock("third"));
  EXPECT_EQ(owner->reasons.size(), 2U);
  EXPECT_TRUE(vault.isUnlocked());
}

TEST_F(VaultFixture, KeyRuleFailuresLeaveTheVaultLockedAndNothingCreatedOrDeleted) {
  struct Case {
    const char* name;
    std::function<void(VaultWorld&)> arrange;
    VaultUnlockError expected;
    int expectedSaves;
  };
  const std::vector<Case> cases = {
      {"no key while sealed data exists",
       [](VaultWorld& f) { f.sealedDataExists = true; },
       {VaultError::keyMissingButDataExists},
       0},
      {"an item that yields no bytes",
       [](VaultWorld& f) { f.store->hasKeyOverride = true; },
       {VaultError::keyMissingButDataExists},
       0},
      {"a stored key of 16 bytes",
       [](VaultWorld& f) { f.store->item = std::vector<std::uint8_t>(16, 7); },
       {VaultError::badKey},
       0},
      {"a new key that reads back different",
       [](VaultWorld& f) { f.store->readBackOverride = std::vector<std::uint8_t>(32, 1); },
       {VaultError::badKey},
       1},
      {"a store that fails to save",
       [](VaultWorld& f) { f.store->saveError = KeychainError::status(-3, "denied"); },
       {KeychainError::status(-3, "denied")},
       1},
      {"a store that fails to load",
       [](VaultWorld& f) {
         f.store->item = std::vector<std::uint8_t>(32, 1);
         f.store->loadError = KeychainError::unexpectedData();
       },
       {KeychainError::unexpectedData()},
       0},
      {"an owner check the system refuses",
       [](VaultWorld& f) { f.owner->answer = std::unexpected(OwnerCheckError::failed("Authentication failure")); },
       {OwnerCheckError::failed("Authentication failure")},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = std::make_unique<VaultWorld>();
    c.arrange(*fixture);
    const auto itemBefore = fixture->store->item;
    const auto result = fixture->unlock();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_FALSE(fixture->vault.isUnlocked());
    EXPECT_EQ(fixture->delivered(), 0);
    EXPECT_EQ(fixture->store->saves, c.expectedSaves);
    EXPECT_EQ(fixture->store->deletes, 0);
    if (c.expectedSaves == 0) {
      EXPECT_EQ(fixture->store->item, itemBefore);
    }
  }
}

TEST_F(VaultFixture, SealedBoxHasTheFormatByteNonceCiphertextAndTag) {
  ASSERT_TRUE(unlock());
  auto empty = vault.seal({}, VaultPurpose::faces);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 29U);
  EXPECT_EQ((*empty)[0], 1);
  const auto plaintext = bytes("the same words");
  auto a = vault.seal(plaintext, VaultPurpose::faces);
  auto b = vault.seal(plaintext, VaultPurpose::faces);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), plaintext.size() + 29);
  EXPECT_NE(*a, *b);
  EXPECT_NE(std::vector<std::uint8_t>(a->begin() + 1, a->begin() + 13),
            std::vector<std::uint8_t>(b->begin() + 1, b->begin() + 13));
  auto opened = vault.open(*a, VaultPurpose::faces);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::vector<std::uint8_t>(opened->span().begin(), opened->span().end()), plaintext);
}

TEST_F(VaultFixture, OpenChecksInOrderAndRefusesEveryChangedByte) {
  std::vector<std::uint8_t> two = {2, 0, 0};
  EXPECT_EQ(vault.open({}, VaultPurpose::faces).error(), VaultError::locked);
  EXPECT_EQ(vault.open(two, VaultPurpose::faces).error(), VaultError::locked);
  EXPECT_EQ(vault.seal(bytes("x"), VaultPurpose::faces).error(), VaultError::locked);

  ASSERT_TRUE(unlock());
  EXPECT_EQ(vault.open({}, VaultPurpose::faces).error(), VaultError::openFailed);
  EXPECT_EQ(vault.open(std::vector<std::uint8_t>{1}, VaultPurpose::faces).error(), VaultError::openFailed);
  EXPECT_EQ(vault.open(two, VaultPurpose::faces).error(), VaultError::unknownFormat);

  auto box = vault.seal(bytes("faces json"), VaultPurpose::faces);
  ASSERT_TRUE(box);
  EXPECT_EQ(vault.open(*box, VaultPurpose::password).error(), VaultError::openFailed);
  EXPECT_EQ(vault.open(std::span(*box).first(box->size() - 1), VaultPurpose::faces).error(), VaultError::openFailed);
  for (std::size_t i = 1; i < box->size(); ++i) {
    auto changed = *box;
    changed[i] ^= 0x01;
    EXPECT_EQ(vault.open(changed, VaultPurpose::faces).error(), VaultError::openFailed) << "byte " << i;
  }
  // A box of another key does not open either.
  auto otherStore = std::make_shared<InMemoryKeyStore>();
  Vault other(otherStore, owner, [] { return false; });
  ASSERT_TRUE(other.unlock("other").get());
  EXPECT_EQ(other.open(*box, VaultPurpose::faces).error(), VaultError::openFailed);
}

TEST_F(VaultFixture, LockReplaceAndActivityFollowTheStateRules) {
  vault.noteActivity();
  EXPECT_EQ(vault.lastActivityAt(), std::nullopt);
  vault.lock();
  EXPECT_EQ(delivered(), 0);

  ASSERT_TRUE(unlock());
  now = 5100.0;
  vault.noteActivity();
  EXPECT_EQ(vault.lastActivityAt(), 5100.0);
  now = 5200.0;
  vault.replaceKey(VaultKey{});
  EXPECT_EQ(delivered(), 1);
  EXPECT_EQ(vault.lastActivityAt(), 5200.0);

  vault.lock();
  EXPECT_EQ(delivered(), 2);
  EXPECT_FALSE(vault.isUnlocked());
  EXPECT_EQ(vault.lastActivityAt(), std::nullopt);
  vault.lock();
  EXPECT_EQ(delivered(), 2);
}

TEST_F(VaultFixture, ObserversRunOnTheMainLoopOnlyWhileObservedAndWhileTheVaultLives) {
  ASSERT_TRUE(unlock());  // changed on the vault's own thread
  EXPECT_EQ(notifications, 0) << "nothing is called before the loop runs";
  EXPECT_EQ(delivered(), 1);
  EXPECT_EQ(observerThreads, std::vector<std::thread::id>{std::this_thread::get_id()});

  vault.lock();
  observation = Vault::Observation();  // ended before the loop ran
  EXPECT_EQ(delivered(), 1);

  test::ManualMainLoop otherLoop;
  int calls = 0;
  {
    Vault gone{store, owner, [] { return false; }};
    Vault::Observation watching = gone.observeChanges(otherLoop, [&](Vault&) { ++calls; });
    gone.replaceKey(VaultKey{});
  }
  otherLoop.runPending();
  EXPECT_EQ(calls, 0) << "a change posted by a vault that is gone calls nobody";
}

TEST_F(VaultFixture, ForgetKeyDeletesThenLocksAndKeepsTheKeyWhenTheStoreRefuses) {
  ASSERT_TRUE(unlock());
  store->deleteError = KeychainError::status(5, "no");
  EXPECT_EQ(vault.forgetKey().error(), KeychainError::status(5));
  EXPECT_TRUE(vault.isUnlocked());
  EXPECT_EQ(delivered(), 1);

  store->deleteError.reset();
  ASSERT_TRUE(vault.forgetKey());
  EXPECT_FALSE(vault.isUnlocked());
  EXPECT_FALSE(store->item);
  EXPECT_EQ(delivered(), 2);
}

TEST(VaultRules, IdleRuleCountsEqualityAndNeedsBothValues) {
  EXPECT_TRUE(Vault::isIdle(100.0, 400.0, 300.0));
  EXPECT_FALSE(Vault::isIdle(100.0, 399.0, 300.0));
  EXPECT_FALSE(Vault::isIdle(100.0, 1e9, std::nullopt));
  EXPECT_FALSE(Vault::isIdle(std::nullopt, 1e9, 300.0));
  EXPECT_FALSE(Vault::isIdle(500.0, 400.0, 300.0));
}

TEST(VaultRules, PurposesAndTheirAssociatedDataAreFixedAndDistinct) {
  EXPECT_NE(Vault::associatedData(VaultPurpose::faces), Vault::associatedData(VaultPurpose::password));
  EXPECT_EQ(message(VaultError::openFailed), "Couldn\u2019t decrypt: the saved data may be damaged.");
  EXPECT_EQ(KeychainError::status(-25300).message(), "Keyring: error -25300");
  EXPECT_EQ(OwnerCheckError::unavailable("").message(), "Linux can\u2019t check it\u2019s you right now. ");
}

std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Hands out one fixed key, kept (like every copy it gives) on pages a core dump leaves out.
class FixedKeyStore final : public VaultKeyStore {
 public:
  explicit FixedKeyStore(std::span<const std::uint8_t> key) : key_(key) {}
  bool hasKey() override { return true; }
  std::expected<std::optional<SecretBytes>, KeychainError> loadKey() override {
    return std::optional<SecretBytes>(SecretBytes(key_.span()));
  }
  std::expected<void, KeychainError> saveKey(std::span<const std::uint8_t>) override { return {}; }
  std::expected<void, KeychainError> deleteKey() override { return {}; }

 private:
  SecretBytes key_;
};

// Boxes sealed once, with the key 00 01 … 1f and an AES-GCM implementation of another project, and kept
// here for good: every build must open them, or users' saved faces and password become unreadable.
TEST(VaultCompatibility, BoxesSealedOnceWithAFixedKeyStillOpen) {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  Vault vault(std::make_shared<FixedKeyStore>(key), std::make_shared<AnsweringOwnerCheck>(), [] { return true; });
  ASSERT_TRUE(vault.unlock("to test").get());
  struct Case {
    VaultPurpose purpose;
    const char* box;
    std::string plaintext;
  };
  const Case cases[] = {
      {VaultPurpose::faces,
       "016465666768696a6b6c6d6e6f2e7abd030ac925fb5f0e3a8cfa0a049e27ee2665fb099d17c3f1ce31dbc6d32de69060a2397bf760879"
       "6b01d06d3f7e179d6a940580b204c",
       "faces sealed once, opened by every build"},
      {VaultPurpose::password,
       "01c8c9cacbcccdcecfd0d1d2d3721713a9e3af8f001c536dcd7b26897594f389da7d4bdb508cd957843aae209e15971e56499f5a926f19"
       "736f",
       "correct horse battery staple"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purpose == VaultPurpose::faces ? "faces" : "password");
    const auto box = fromHex(c.box);
    auto opened = vault.open(box, c.purpose);
    ASSERT_TRUE(opened) << message(opened.error());
    EXPECT_EQ(std::string(opened->span().begin(), opened->span().end()), c.plaintext);
    const VaultPurpose other = c.purpose == VaultPurpose::faces ? VaultPurpose::password : VaultPurpose::faces;
    EXPECT_EQ(vault.open(box, other).error(), VaultError::openFailed);
  }
}

TEST(VaultSecrets, SecretsLiveOnPagesACoreDumpLeavesOut) {
  SecretBytes secret(48);
  const auto address = reinterpret_cast<std::uintptr_t>(secret.data());
  bool covered = false;
  for (const auto& range : dumpedRanges()) covered = covered || (address >= range.start && address < range.end);
  EXPECT_FALSE(covered);
  // Moving keeps the same pages.
  SecretBytes moved(std::move(secret));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved.data()), address);
}

TEST(VaultSecrets, TheKeyIsNowhereACoreDumpWouldHoldWhileUnlockedOrAfterLocking) {
  // A key no test writes down anywhere: random, kept only on pages a dump leaves out.
  SecretBytes key(32);
  ASSERT_EQ(::getentropy(key.data(), key.size()), 0);
  Vault vault(std::make_shared<FixedKeyStore>(key.span()), std::make_shared<AnsweringOwnerCheck>(),
              [] { return true; });
  ASSERT_TRUE(vault.unlock("to test").get());
  const std::vector<std::uint8_t> text{'h', 'i'};
  auto box = vault.seal(text, VaultPurpose::password);
  ASSERT_TRUE(box);
  ASSERT_TRUE(vault.open(*box, VaultPurpose::password));
  EXPECT_EQ(occurrencesInDumpedMemory(key.span()), 0u) << "while unlocked";
  vault.lock();
  EXPECT_EQ(occurrencesInDumpedMemory(key.span()), 0u) << "after locking";
}

}  // namespace
}  // namespace quorvale
