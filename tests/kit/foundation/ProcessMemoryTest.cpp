#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/ProcessMemory.h"

namespace quorvale {
namespace {

// The arenas glibc's heap holds, as `malloc_info` lists them.
int heapArenas() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  if (!out) return -1;
  ::malloc_info(0, out);
  std::fclose(out);
  const std::string xml(text, size);
  std::free(text);
  int count = 0;
  for (std::size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++count;
  return count;
}

// In a child of its own, so that the test process keeps its heap as it was: eight threads that each
// allocate and free a frame's worth at the same time, and the number of arenas afterwards; the heap held
// to `kept` arenas first unless it is 0.
int arenasAfterEightThreads(int kept) {
  int pipe[2];
  if (::pipe(pipe) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(pipe[0]);
    if (kept > 0 && !keepHeapArenasFew(kept)) ::_exit(10);
    std::barrier together(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        together.arrive_and_wait();
        for (int k = 0; k < 20; ++k) std::free(std::malloc(640 * 480 * 3));
        together.arrive_and_wait();
      });
    for (auto& t : threads) t.join();
    const int count = heapArenas();
    const ssize_t wrote = ::write(pipe[1], &count, sizeof count);
    ::_exit(wrote == sizeof count ? 0 : 11);
  }
  ::close(pipe[1]);
  int count = -1;
  const ssize_t got = ::read(pipe[0], &count, sizeof count);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got != sizeof count || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return count;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizers bring an allocator of their own
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(ProcessMemory, ThreadsShareAFewHeapArenas) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator has no arenas to hold";
  if (std::getenv("MALLOC_ARENA_MAX")) GTEST_SKIP() << "MALLOC_ARENA_MAX is set for this run";
  // Left alone, threads take arenas of their own beside the first thread's (a busy machine that runs
  // them one after another still shows two)...
  EXPECT_GE(arenasAfterEightThreads(0), 2);
  // ...held to one, all eight share it.
  EXPECT_EQ(arenasAfterEightThreads(1), 1);
}

TEST(ProcessMemory, TheUsersOwnSettingWins) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("MALLOC_ARENA_MAX", "4", 1);
    ::_exit(keepHeapArenasFew(2) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvale
