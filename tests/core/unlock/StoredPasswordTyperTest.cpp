#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "QuorvaleUnlockCore/unlock/StoredPasswordTyper.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// Types as a real injector would: one stillLocked question per step, recording what got through.
class SteppingInjector final : public KeystrokeInjecting {
 public:
  std::vector<std::string> steps;
  std::thread::id thread;
  std::expected<void, KeystrokeError> type(std::span<const std::uint8_t> password,
                                           const std::function<bool()>& stillLocked) override {
    thread = std::this_thread::get_id();
    const std::string text(password.begin(), password.end());
    if (text.empty()) return std::unexpected(KeystrokeError::invalidText);
    if (!stillLocked()) return std::unexpected(KeystrokeError::notLocked);
    steps.push_back("clear");
    for (char c : text) {
      if (!stillLocked()) return std::unexpected(KeystrokeError::notLocked);
      steps.push_back(std::string(1, c));
    }
    if (!stillLocked()) return std::unexpected(KeystrokeError::notLocked);
    steps.push_back("return");
    return {};
  }
  bool hasAccessibility() const override { return true; }
};

struct TyperFixture : ::testing::Test {
  test::TempDir temp;
  test::ManualMainLoop loop;
  std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
  Vault vault{store, std::make_shared<test::AnsweringOwnerCheck>(), [] { return false; }};
  std::shared_ptr<SteppingInjector> injector = std::make_shared<SteppingInjector>();
  std::shared_ptr<CredentialStore> credentials =
      std::make_shared<CredentialStore>(temp / "Password.sealed", vault, injector);
  std::unique_ptr<StoredPasswordTyper> typer = std::make_unique<StoredPasswordTyper>(credentials, loop);

  void SetUp() override { ASSERT_TRUE(vault.unlock("test").get()); }

  void save(std::string_view password) {
    std::vector<std::uint8_t> b(password.begin(), password.end());
    ASSERT_TRUE(credentials->save(b));
  }

  // Runs one typing and waits for its completion to arrive through the main loop.
  std::optional<TypingOutcome> run(std::function<bool()> stillLocked) {
    std::optional<TypingOutcome> outcome;
    std::thread::id completionThread;
    typer->type(std::move(stillLocked), [&](TypingOutcome o) {
      outcome = o;
      completionThread = std::this_thread::get_id();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      loop.runPending();
    }
    EXPECT_EQ(completionThread, std::this_thread::get_id());
    return outcome;
  }
};

TEST_F(TyperFixture, TypesOnItsOwnThreadAndReportsOnTheMainLoop) {
  save("abc");
  EXPECT_EQ(run([] { return true; }), TypingOutcome::typed());
  EXPECT_EQ(injector->steps, (std::vector<std::string>{"clear", "a", "b", "c", "return"}));
  EXPECT_NE(injector->thread, std::this_thread::get_id());
}

TEST_F(TyperFixture, UnlockMidwayStopsBeforeReturn) {
  save("abc");
  std::atomic<int> asked{0};
  EXPECT_EQ(run([&] { return ++asked <= 2; }), TypingOutcome::stopped());
  EXPECT_EQ(injector->steps, (std::vector<std::string>{"clear", "a"}));
}

TEST_F(TyperFixture, AlreadyUnlockedTypesNothing) {
  save("abc");
  EXPECT_EQ(run([] { return false; }), TypingOutcome::stopped());
  EXPECT_TRUE(injector->steps.empty());
}

TEST_F(TyperFixture, FailuresBecomeOutcomesWithTheirSentences) {
  EXPECT_EQ(run([] { return true; }), TypingOutcome::failed("No password is saved."));
  save("abc");
  vault.lock();
  EXPECT_EQ(run([] { return true; }), TypingOutcome::failed("Quorvale Unlock needs your password first."));
  EXPECT_TRUE(injector->steps.empty());
}

TEST(StoredPasswordTyperOutcome, MapsEveryKeystrokeError) {
  using R = std::expected<void, StorageError>;
  EXPECT_EQ(StoredPasswordTyper::outcomeOf(R{}), TypingOutcome::typed());
  EXPECT_EQ(StoredPasswordTyper::outcomeOf(R(std::unexpected(KeystrokeError::notLocked))), TypingOutcome::stopped());
  EXPECT_EQ(StoredPasswordTyper::outcomeOf(R(std::unexpected(KeystrokeError::noAccessibility))),
            TypingOutcome::failed("Quorvale Unlock needs Typing access to type your password at the lock screen."));
  EXPECT_EQ(StoredPasswordTyper::outcomeOf(R(std::unexpected(KeystrokeError::invalidText))),
            TypingOutcome::failed("The saved password isn\u2019t valid text."));
  EXPECT_EQ(StoredPasswordTyper::outcomeOf(R(std::unexpected(KeystrokeError::eventFailed))),
            TypingOutcome::failed("Couldn\u2019t make a key press."));
}

}  // namespace
}  // namespace quorvale
