#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"
#include "tests/support/FileTestSupport.h"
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
  Duration wait = 0;
  EXPECT_TRUE(test::returnsDespiteFifo(
      file(), [&] { wait = fifo.waitBeforeNextTry(); }, 20));
  EXPECT_EQ(wait, 30);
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

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// No file may grow past zero bytes while this lives: a write that fails for root too.
class NoFileBytes {
 public:
  NoFileBytes() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileBytes() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  NoFileBytes(const NoFileBytes&) = delete;
  NoFileBytes& operator=(const NoFileBytes&) = delete;

 private:
  rlimit saved_{};
  void (*signal_)(int) = nullptr;
};

TEST_F(Record, ACountThatCannotBeSavedKeepsItsWaitNeverWaitsForEverAndSaysWhatStandsInTheWay) {
  using ::testing::HasSubstr;
  const std::filesystem::path folder = file().parent_path();
  std::unique_ptr<NoFileBytes> full;
  struct Case {
    std::string what;
    std::function<void()> block, unblock;
    Duration firstWait;                    // 30 when the record cannot be read either: its free tries count as used
    Duration afterFailure;                 // once that wait ran out and one more wrong password came
    std::string named;                     // in problem()
    std::optional<Duration> afterRestart;  // what a new start finds, when the file system says
  };
  const std::vector<Case> cases{
      {"a file where the record's folder goes", [&] { std::ofstream(folder) << "not a folder"; },
       [&] { std::filesystem::remove(folder); }, 30, 60,
       "remove the file \u201c" + folder.string() + "\u201d, which stands where its folder goes", 30},
      {"a folder where the record goes",
       [&] {
         std::filesystem::create_directories(file());
         std::ofstream(file() / "kept") << "something";
       },
       [&] { std::filesystem::remove_all(file()); }, 30, 60,
       "remove the folder \u201c" + file().string() + "\u201d, which stands where its file goes", 30},
      {"a file system that takes no more bytes",
       [&] {
         std::filesystem::create_directories(folder);
         std::ofstream(file()) << "{\"failures\":2,\"last\":" << now << "}";
         full = std::make_unique<NoFileBytes>();
       },
       [&] { full.reset(); }, 0, 30, "can\u2019t be saved in \u201c" + folder.string() + "\u201d: File too large",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    c.block();
    PasswordAttempts attempts(file(), clock);
    EXPECT_EQ(attempts.waitBeforeNextTry(), c.firstWait);
    now += c.firstWait;
    EXPECT_EQ(attempts.waitBeforeNextTry(), 0) << "the wait ran out";
    attempts.recordFailure();
    EXPECT_EQ(attempts.waitBeforeNextTry(), c.afterFailure) << "the wrong password counted";
    ASSERT_TRUE(attempts.problem());
    EXPECT_THAT(*attempts.problem(), HasSubstr(c.named));
    if (c.afterRestart) {
      EXPECT_EQ(PasswordAttempts(file(), clock).waitBeforeNextTry(), *c.afterRestart) << "after a restart";
    }
    now += c.afterFailure;
    EXPECT_EQ(attempts.waitBeforeNextTry(), 0);
    attempts.recordSuccess();
    EXPECT_EQ(attempts.waitBeforeNextTry(), 0) << "the right password cleared the count";
    // Once the way is clear the count goes to its file again.
    c.unblock();
    attempts.recordFailure();
    EXPECT_FALSE(attempts.problem()) << *attempts.problem();
    EXPECT_EQ(PasswordAttempts::parse(readText(file())), (FailedAttempts{1, now}));
  }
}

// Whoever may write in the record's folder can take the record away and end the wait.
TEST_F(Record, ARecordOthersCouldChangeIsNotTrusted) {
  using ::testing::HasSubstr;
  const std::filesystem::path folder = file().parent_path();
  constexpr uid_t kNobody = 65534;
  struct Case {
    std::string what;
    std::function<void()> make;
    bool needsRoot;
    std::string named;  // in problem() while it lasts; empty when the record is made ours again
  };
  const std::vector<Case> cases{
      {"a folder others may write in", [&] { ::chmod(folder.c_str(), 0777); }, false, ""},
      {"a folder of another user", [&] { ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0); }, true,
       "the folder \u201c" + folder.string() + "\u201d belongs to another user; it must be removed"},
      {"a record of another user", [&] { ASSERT_EQ(::chown(file().c_str(), kNobody, kNobody), 0); }, true, ""},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) {
      skipped = true;  // only root can give a file away
      continue;
    }
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(createPrivateFolders(folder));
    std::ofstream(file()) << "{\"failures\":0,\"last\":" << now << "}";
    c.make();
    PasswordAttempts attempts(file(), clock);
    EXPECT_EQ(attempts.waitBeforeNextTry(), 30);
    now += 30;
    EXPECT_EQ(attempts.waitBeforeNextTry(), 0);
    attempts.recordFailure();
    EXPECT_EQ(attempts.waitBeforeNextTry(), 60);
    if (c.named.empty()) {
      EXPECT_FALSE(attempts.problem());
      EXPECT_EQ(test::fileMode(folder) & 022, 0U) << "closed to others";
      struct stat info {};
      ASSERT_EQ(::stat(file().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, ::geteuid());
      EXPECT_EQ(PasswordAttempts(file(), clock).waitBeforeNextTry(), 60) << "the record is ours now";
    } else {
      ASSERT_TRUE(attempts.problem());
      EXPECT_THAT(*attempts.problem(), HasSubstr(c.named));
      EXPECT_EQ(PasswordAttempts::parse(readText(file())), (FailedAttempts{0, now - 30}))
          << "nothing is written into another user's folder";
    }
    now += 60;
  }
  if (skipped) GTEST_SKIP() << "the cases of another user's files need root";
}

}  // namespace
}  // namespace quorvale
