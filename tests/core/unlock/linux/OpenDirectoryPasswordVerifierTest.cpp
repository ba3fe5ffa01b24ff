#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/unlock/linux/OpenDirectoryPasswordVerifier.h"
#include "tests/support/PamSandbox.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const std::string kService = "quorvale-unlock-test";
const std::string kPassword = "s\u00f8me p\u00e4ss";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(OpenDirectoryPasswordVerifier, AgainstRealPamThroughPamWrapper) {
  if (test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "already inside the sandbox";
  test::PamSandbox sandbox(kService, {{currentUserName(), kPassword}});
  QUORVALE_REQUIRE(sandbox.ok(), "pam_wrapper and pam_matrix (libpam-wrapper)");
  EXPECT_EQ(sandbox.runSelf("PasswordVerifierUnderPam.*"), 0);
}

TEST(OpenDirectoryPasswordVerifier, RefusesWhatIsNotAPasswordWithoutAskingPam) {
  // The service is not installed, so any PAM attempt would answer unavailable, not incorrect.
  OpenDirectoryPasswordVerifier verifier(currentUserName(), PamService{"quorvale-unlock-absent", {"/nonexistent"}});
  EXPECT_EQ(verifier.verify({}), PasswordCheckResult::incorrect());
  EXPECT_EQ(verifier.verify(std::vector<std::uint8_t>{0xC3, 0x28}), PasswordCheckResult::incorrect());
  EXPECT_EQ(verifier.verify(std::vector<std::uint8_t>{0xED, 0xA0, 0x80}), PasswordCheckResult::incorrect());
  EXPECT_EQ(verifier.verify(std::vector<std::uint8_t>{'a', 0, 'b'}), PasswordCheckResult::incorrect());
  EXPECT_EQ(verifier.verify(bytes("fine")).kind, PasswordCheckResult::Kind::unavailable);
}

TEST(OpenDirectoryPasswordVerifier, ResultsCompareByCaseAndMessage) {
  EXPECT_NE(PasswordCheckResult::unavailable("a"), PasswordCheckResult::unavailable("b"));
  EXPECT_EQ(PasswordCheckResult::unavailable("a"), PasswordCheckResult::unavailable("a"));
  EXPECT_TRUE(isValidUtf8(bytes(kPassword)));
  EXPECT_FALSE(isValidUtf8(std::vector<std::uint8_t>{0xC0, 0x80}));
  EXPECT_FALSE(isValidUtf8(std::vector<std::uint8_t>{0xF4, 0x90, 0x80, 0x80}));
}

struct PasswordVerifierUnderPam : ::testing::Test {
  void SetUp() override {
    if (!test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "runs only inside the pam_wrapper sandbox";
    service = PamService{kService, {*test::PamSandbox::serviceDirectory()}};
  }
  PamService service;
};

TEST_F(PasswordVerifierUnderPam, RightAndWrongPasswords) {
  OpenDirectoryPasswordVerifier verifier(currentUserName(), service);
  EXPECT_EQ(verifier.verify(bytes(kPassword)), PasswordCheckResult::correct());
  EXPECT_EQ(verifier.verify(bytes("s\u00f8me p\u00e4sS")), PasswordCheckResult::incorrect());
  EXPECT_EQ(verifier.verify(bytes(kPassword + "x")), PasswordCheckResult::incorrect());
}

// The check shares the owner check's record: wrong passwords saved before (another start, the owner
// check) make it wait without asking PAM, and its own wrong ones add to them.
TEST_F(PasswordVerifierUnderPam, ARecordOfWrongPasswordsMakesItWait) {
  test::TempDir support;
  TimePoint now = 5000;
  const auto file = support / "attempts.json";
  std::ofstream(file) << "{\"failures\":3,\"last\":" << now << "}";
  auto attempts = std::make_shared<PasswordAttempts>(file, [&] { return now; });
  OpenDirectoryPasswordVerifier verifier(currentUserName(), service, attempts);
  const auto waiting = [](int seconds) {
    return PasswordCheckResult::unavailable(OwnerCheckError::tooManyAttempts(seconds).message(), seconds);
  };
  EXPECT_EQ(verifier.verify(bytes(kPassword)), waiting(30)) << "not even the right password is checked";
  now += 10;
  EXPECT_EQ(verifier.verify(bytes(kPassword)), waiting(20));
  now += 20;
  EXPECT_EQ(verifier.verify(bytes("wrong")), PasswordCheckResult::incorrect());
  EXPECT_EQ(PasswordAttempts::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {})),
            (FailedAttempts{4, now}));
  EXPECT_EQ(verifier.verify(bytes(kPassword)), waiting(60));
  now += 60;
  EXPECT_EQ(verifier.verify(bytes(kPassword)), PasswordCheckResult::correct());
  EXPECT_FALSE(std::filesystem::exists(file)) << "the right password clears the count";
}

// During the wait after too many wrong passwords the answer carries how long is left, so that
// set-up can count it down.
TEST_F(PasswordVerifierUnderPam, TheWaitAfterTooManyWrongPasswordsSaysHowLongIsLeft) {
  test::TempDir support;
  TimePoint now = 5000;
  OpenDirectoryPasswordVerifier verifier(
      currentUserName(), service, std::make_shared<PasswordAttempts>(support / "attempts.json", [&] { return now; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(verifier.verify(bytes("wrong horse")), PasswordCheckResult::incorrect());
  EXPECT_EQ(verifier.verify(bytes(kPassword)),
            PasswordCheckResult::unavailable(OwnerCheckError::tooManyAttempts(30).message(), 30));
  now += 12;
  const auto later = verifier.verify(bytes(kPassword));
  EXPECT_EQ(later.retryAfter, 18);
  EXPECT_EQ(later.message, "Too many wrong passwords. Try again in 18 seconds.");
}

TEST_F(PasswordVerifierUnderPam, UnknownUserIsUnavailableWithPamsText) {
  OpenDirectoryPasswordVerifier verifier("no-such-user-quorvale", service);
  const auto result = verifier.verify(bytes(kPassword));
  EXPECT_EQ(result.kind, PasswordCheckResult::Kind::unavailable);
  EXPECT_FALSE(result.message.empty());
}

TEST_F(PasswordVerifierUnderPam, MissingServiceFileIsUnavailable) {
  OpenDirectoryPasswordVerifier verifier(currentUserName(), PamService{"quorvale-unlock-absent", service.directories});
  const auto result = verifier.verify(bytes(kPassword));
  EXPECT_EQ(result.kind, PasswordCheckResult::Kind::unavailable);
  EXPECT_NE(result.message.find("quorvale-unlock-absent"), std::string::npos);
}

}  // namespace
}  // namespace quorvale
