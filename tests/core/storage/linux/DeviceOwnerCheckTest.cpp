#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "QuorvaleUnlockCore/storage/linux/DeviceOwnerCheck.h"
#include "tests/support/PamSandbox.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const std::string kService = "quorvale-unlock-test";
const std::string kPassword = "right horse battery";

class AnsweringPrompt final : public OwnerPrompt {
 public:
  explicit AnsweringPrompt(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  std::optional<SecretBytes> askPassword(const std::string& reason, const std::string& prompt) override {
    asked.emplace_back(reason, prompt);
    if (!answer_) return std::nullopt;
    return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(answer_->data()), answer_->size()));
  }
  std::vector<std::pair<std::string, std::string>> asked;

 private:
  std::optional<std::string> answer_;
};

// Answers in turn, and writes down what the check tells it between asks.
class RetryingPrompt final : public OwnerPrompt {
 public:
  explicit RetryingPrompt(std::vector<std::optional<std::string>> answers) : answers_(std::move(answers)) {}
  std::optional<SecretBytes> askPassword(const std::string&, const std::string&) override {
    events.push_back("ask");
    const auto answer = asks_ < answers_.size() ? answers_[asks_] : std::nullopt;
    ++asks_;
    if (!answer) return std::nullopt;
    return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(answer->data()), answer->size()));
  }
  void turnedDown(const std::string& problem) override { events.push_back("turned down: " + problem); }
  void finished() override { events.push_back("finished"); }
  std::vector<std::string> events;

 private:
  std::vector<std::optional<std::string>> answers_;
  std::size_t asks_ = 0;
};

TEST(DeviceOwnerCheck, AgainstRealPamThroughPamWrapper) {
  if (test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "already inside the sandbox";
  const std::string module = QUORVALE_PAM_ACCOUNT_ANSWER;
  test::PamSandbox sandbox(kService, {{currentUserName(), kPassword}, {"someone-else", "other"}},
                           {{kService + "-expired", "account required " + module + " expired"},
                            {kService + "-locked", "account required " + module + " locked"},
                            {kService + "-password-due", "account required " + module + " password-due"},
                            {kService + "-account-ok", "account required " + module + " ok"}});
  QUORVALE_REQUIRE(sandbox.ok(), "pam_wrapper and pam_matrix (libpam-wrapper)");
  EXPECT_EQ(sandbox.runSelf("DeviceOwnerCheckUnderPam.*"), 0);
}

struct DeviceOwnerCheckUnderPam : ::testing::Test {
  void SetUp() override {
    if (!test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "runs only inside the pam_wrapper sandbox";
    service.name = kService;
    service.directories = {*test::PamSandbox::serviceDirectory()};
  }
  std::expected<void, OwnerCheckError> check(const std::shared_ptr<OwnerPrompt>& prompt,
                                             const std::string& user = currentUserName(),
                                             std::shared_ptr<PasswordAttempts> attempts = nullptr) {
    return DeviceOwnerCheck(prompt, service, user, std::move(attempts)).authenticate("open your saved face");
  }
  PamService service;
};

TEST_F(DeviceOwnerCheckUnderPam, ARightPasswordOfAnAccountThatMayNotBeUsedIsNoConfirmation) {
  struct Case {
    std::string service;
    bool confirmed;
  };
  const std::vector<Case> cases{{kService + "-expired", false},
                                {kService + "-locked", false},
                                {kService + "-password-due", false},
                                {kService + "-account-ok", true}};
  for (const auto& c : cases) {
    service.name = c.service;
    auto prompt = std::make_shared<AnsweringPrompt>(kPassword);
    auto result = check(prompt);
    EXPECT_EQ(prompt->asked.size(), 1U) << c.service;
    EXPECT_EQ(result.has_value(), c.confirmed) << c.service;
    if (c.confirmed) continue;
    ASSERT_FALSE(result) << c.service;
    EXPECT_EQ(result.error().kind, OwnerCheckError::Kind::accountRefused) << c.service;
    EXPECT_TRUE(result.error().message().starts_with("Your account can\u2019t be used right now. "))
        << result.error().message();
    // A wrong password still reads as wrong, whatever the account's state.
    EXPECT_EQ(check(std::make_shared<AnsweringPrompt>("wrong horse")).error().kind, OwnerCheckError::Kind::failed);
  }
}

TEST_F(DeviceOwnerCheckUnderPam, RepeatedWrongPasswordsEarnAWaitThatOutlivesARestart) {
  test::TempDir support;
  TimePoint now = 5000;
  auto record = [&] { return std::make_shared<PasswordAttempts>(support / "attempts.json", [&] { return now; }); };
  auto attempts = record();
  // Every wrong answer counts, also those given again in the same sheet: two in one check, then a
  // third in the next check starts the wait, and that check ends at once without asking again.
  auto twice = std::make_shared<RetryingPrompt>(
      std::vector<std::optional<std::string>>{"wrong horse", "wrong horse", std::nullopt});
  EXPECT_EQ(check(twice, currentUserName(), attempts).error(), OwnerCheckError::cancelled());
  EXPECT_EQ(std::count(twice->events.begin(), twice->events.end(), "ask"), 3);
  auto third = std::make_shared<AnsweringPrompt>("wrong horse");
  EXPECT_EQ(check(third, currentUserName(), attempts).error(), OwnerCheckError::tooManyAttempts(30));
  EXPECT_EQ(third->asked.size(), 1U);
  // During the wait even the right password is not asked for, so it cannot be tried.
  auto prompt = std::make_shared<AnsweringPrompt>(kPassword);
  auto waiting = check(prompt, currentUserName(), attempts);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), OwnerCheckError::tooManyAttempts(30));
  EXPECT_EQ(waiting.error().message(), "Too many wrong passwords. Try again in 30 seconds.");
  EXPECT_TRUE(prompt->asked.empty());
  // A new start of the application reads the same record.
  now += 10;
  EXPECT_EQ(check(prompt, currentUserName(), record()).error(), OwnerCheckError::tooManyAttempts(20));
  now += 20;
  // A cancelled prompt costs nothing; the right password clears the count.
  EXPECT_EQ(check(std::make_shared<AnsweringPrompt>(std::nullopt), currentUserName(), record()).error(),
            OwnerCheckError::cancelled());
  EXPECT_TRUE(check(prompt, currentUserName(), record()));
  EXPECT_EQ(record()->waitBeforeNextTry(), 0);
}

// A record that can't be saved (a file stands where its folder goes: even root can't write there)
// still makes the check wait, the wait runs out, each wrong password still counts, and the check says
// what to remove.
TEST_F(DeviceOwnerCheckUnderPam, ACountThatCannotBeSavedStillStopsTheAskingAndSaysWhatToRemove) {
  test::TempDir dir;
  TimePoint now = 5000;
  const auto folder = dir / "support";
  std::ofstream(folder) << "not a folder";
  auto attempts = std::make_shared<PasswordAttempts>(folder / "attempts.json", [&] { return now; });
  const std::string remove = "remove the file \u201c" + folder.string() + "\u201d";
  // Unread, the count takes its free tries as used: one wait first.
  auto prompt = std::make_shared<AnsweringPrompt>("wrong horse");
  const auto first = check(prompt, currentUserName(), attempts);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), OwnerCheckError::tooManyAttempts(30));
  EXPECT_NE(first.error().message().find(remove), std::string::npos) << first.error().message();
  EXPECT_TRUE(prompt->asked.empty());
  now += 30;
  const auto second = check(prompt, currentUserName(), attempts);
  ASSERT_FALSE(second);
  EXPECT_EQ(prompt->asked.size(), 1U) << "asked once the wait ran out";
  EXPECT_EQ(second.error(), OwnerCheckError::tooManyAttempts(60)) << "the wrong password counted";
  EXPECT_NE(second.error().message().find(remove), std::string::npos) << second.error().message();
}

TEST_F(DeviceOwnerCheckUnderPam, RightPasswordConfirmsTheOwner) {
  auto prompt = std::make_shared<AnsweringPrompt>(kPassword);
  EXPECT_TRUE(check(prompt));
  ASSERT_EQ(prompt->asked.size(), 1U);
  EXPECT_EQ(prompt->asked[0].first, "open your saved face");
  EXPECT_FALSE(prompt->asked[0].second.empty());
}

TEST_F(DeviceOwnerCheckUnderPam, WrongPasswordIsTheSystemsRefusal) {
  auto prompt = std::make_shared<AnsweringPrompt>("wrong horse");
  auto result = check(prompt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OwnerCheckError::Kind::failed);
  EXPECT_FALSE(result.error().message().empty());
  // Another user's password does not confirm this owner.
  EXPECT_FALSE(check(std::make_shared<AnsweringPrompt>("other")));
}

// A mistyped password is asked for again in the same prompt, which says why; the prompt is told
// when the check is over, whichever way it ended.
TEST_F(DeviceOwnerCheckUnderPam, AWrongPasswordIsAskedAgainInPlace) {
  const std::string again = "turned down: That isn\u2019t your login password.";
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    bool confirmed;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"wrong, then right", {"wrong horse", kPassword}, true, {"ask", again, "ask", "finished"}},
      {"wrong, then cancelled", {"wrong horse", std::nullopt}, false, {"ask", again, "ask", "finished"}},
      {"wrong every time",
       {"wrong", "wrong", "wrong", kPassword},
       false,
       {"ask", again, "ask", again, "ask", "finished"}},
      {"right at once", {kPassword}, true, {"ask", "finished"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto prompt = std::make_shared<RetryingPrompt>(c.answers);
    const auto result = DeviceOwnerCheck(prompt, service, currentUserName()).authenticate("open your saved face");
    EXPECT_EQ(result.has_value(), c.confirmed);
    EXPECT_EQ(prompt->events, c.events);
  }
}

TEST_F(DeviceOwnerCheckUnderPam, UnknownUserIsNotConfirmed) {
  auto prompt = std::make_shared<AnsweringPrompt>(kPassword);
  auto result = check(prompt, "no-such-user-quorvale");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OwnerCheckError::Kind::unavailable);
  EXPECT_NE(result.error().message().find("no-such-user-quorvale"), std::string::npos);
  EXPECT_TRUE(prompt->asked.empty());
  // A user pam_matrix knows but the system does not is refused the same way.
  EXPECT_EQ(check(std::make_shared<AnsweringPrompt>("other"), "someone-else").error().kind,
            OwnerCheckError::Kind::unavailable);
}

TEST_F(DeviceOwnerCheckUnderPam, CancelledPromptIsCancelled) {
  auto result = check(std::make_shared<AnsweringPrompt>(std::nullopt));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), OwnerCheckError::cancelled());
  EXPECT_EQ(result.error().message(), "Cancelled.");
}

TEST_F(DeviceOwnerCheckUnderPam, MissingServiceFileIsUnavailableWithoutAsking) {
  service.name = "quorvale-unlock-not-installed";
  auto prompt = std::make_shared<AnsweringPrompt>(kPassword);
  auto result = check(prompt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OwnerCheckError::Kind::unavailable);
  EXPECT_TRUE(result.error().message().starts_with("Linux can\u2019t check it\u2019s you right now. "));
  EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(DeviceOwnerCheckUnderPam, PasswordWithANulByteIsRefusedNotTruncated) {
  std::string withNul = kPassword;
  withNul.push_back('\0');
  withNul += "tail";
  auto result = check(std::make_shared<AnsweringPrompt>(withNul));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OwnerCheckError::Kind::failed);
}

}  // namespace
}  // namespace quorvale
