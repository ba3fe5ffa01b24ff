#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/foundation/ProcessSafety.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// In a child of its own: the test process itself stays as it was.
TEST(ProcessSafety, AProcessThatCrashesAfterwardsLeavesNoCoreFile) {
  test::TempDir dir;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(10);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (::prctl(PR_GET_DUMPABLE) != 1) ::_exit(11);
    if (!keepSecretsOutOfCoreDumps()) ::_exit(12);
    if (::prctl(PR_GET_DUMPABLE) != 0) ::_exit(13);
    ::raise(SIGABRT);
    ::_exit(14);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // A system set to dump even non-dumpable processes (suid_dumpable 2) writes them for root only.
  std::ifstream policy("/proc/sys/fs/suid_dumpable");
  int suidDumpable = 0;
  policy >> suidDumpable;
  if (suidDumpable == 0) {
    EXPECT_FALSE(WCOREDUMP(status));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quorvale
