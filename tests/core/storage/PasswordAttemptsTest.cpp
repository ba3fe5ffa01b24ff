#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(AttemptBackoff, FreeTriesThenADoublingWaitUpToTheCeiling) {
  const AttemptBackoff rule;
  const std::vector<std::pair<int, Duration>> cases{{0, 0},   {1, 0},   {2, 0},   {3, 30},     {4, 60},
                                                    {5, 120}, {7, 480}, {8, 900}, {1000, 900}, {1000000, 900}};
  for (const auto& [count, wait] : cases) EXPECT_EQ(rule.waitAfter(count), wait) << count;
}

TEST(AttemptBackoff, TheWaitRunsOutAndAClockSetBackNeverLengthensIt) {
  const AttemptBackoff rule;
  const FailedAttempts four{4, 1000};  // 60 s to wait from t = 1000
  const std::vector<std::pair<TimePoint, Duration>> cases{{1000, 60}, {1030, 30}, {1060, 0},
                                                          {5000, 0},  {900, 60},  {-1e12, 60}};
  for (const auto& [now, remaining] : cases) EXPECT_EQ(rule.remaining(four, now), remaining) << now;
  EXPECT_EQ(rule.remaining({2, 1000}, 1000), 0);
}

struct Record : ::testing::Test {
  test::TempDir dir;
  TimePoint now = 10000;
  PasswordAttempts::Clock clock = [this] { return now; };
  std::filesystem::path file() const { return dir / "support" / "password-attempts.json"; }
};

TEST_F(Record, TheCountOutlivesTheObjectThatKeptIt) {
  {
    PasswordAttempts attempts(file(), clock);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(attempts.waitBeforeNextTry(), 0);
      attempts.recordFailure();
    }
  }
  // As after quitting and starting again.
  PasswordAttempts again(file(), clock);
  EXPECT_EQ(again.waitBeforeNextTry(), 30);
  now += 31;
  EXPECT_EQ(again.waitBeforeNextTry(), 0);
  again.recordFailure();
  EXPECT_EQ(PasswordAttempts(file(), clock).waitBeforeNextTry(), 60);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  again.recordSuccess();
  EXPECT_EQ(again.waitBeforeNextTry(), 0);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Record, ADamagedOrStrangeRecordCostsOneWaitAndNeverHangs) {
  const std::vector<std::string> texts{"",
                                       "{",
                                       "[]",
                                       "{\"failures\":-1,\"last\":0}",
                                       "{\"failures\":\"3\",\"last\":0}",
                                       std::string(100000, '['),
                                       std::string(5000, ' ')};
  for (const auto& text : texts) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::trunc) << text;
    PasswordAttempts attempts(file(), clock);
    EXPECT_EQ(attempts.waitBeforeNextTry(), 30) << text.substr(0, 40);
    now += 30;
    EXPECT_EQ(attempts.waitBeforeNextTry(), 0) << text.substr(0, 40);
    std::filesystem::remove(file());
  }
  // A FIFO or a link at the path is not followed (a blocking open would hang the check for ever).
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  PasswordAttempts fifo(file(), clock);
  EXPECT_EQ(fifo.waitBeforeNextTry(), 30);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
  std::filesystem::remove(file());
  std::ofstream(dir / "elsewhere") << "{\"failures\":0,\"last\":0}";
  std::filesystem::create_symlink(dir / "elsewhere", file());
  EXPECT_EQ(PasswordAttempts(file(), clock).waitBeforeNextTry(), 30);
}

TEST_F(Record, AHugeCountSaturates) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << "{\"failures\":99999999999999,\"last\":" << now << "}";
  PasswordAttempts attempts(file(), clock);
  EXPECT_EQ(attempts.waitBeforeNextTry(), 900);
  attempts.recordFailure();
  EXPECT_EQ(attempts.waitBeforeNextTry(), 900);
}

}  // namespace
}  // namespace quorvale
