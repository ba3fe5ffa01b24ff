#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "QuorvaleKit/system/linux/NetworkPath.h"
#include "tests/support/QtTestLoop.h"

namespace quorvale {
namespace {

TEST(NetworkPathTest, LooksOnceABurstAndOnceWhenTheSocketEndsThenRests) {
  test::qtApplication();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  auto path = makeNetworkPath(pair[0]);
  std::atomic<int> looks{0};
  path->start([&](bool satisfied) {
    EXPECT_EQ(satisfied, hasUsableNetwork());
    ++looks;
  });
  ASSERT_TRUE(test::spinUntil([&] { return looks.load() == 1; }, 30)) << "the look at the start";

  for (int i = 0; i < 3; ++i) ASSERT_EQ(::send(pair[1], "route", 5, 0), 5);
  ASSERT_TRUE(test::spinUntil([&] { return looks.load() >= 2; }, 30)) << "a look after the messages";
  test::spinFor(0.2);
  const int before = looks.load();

  // From here on the socket reports only its end, at every poll.
  ::close(pair[1]);
  ASSERT_TRUE(test::spinUntil([&] { return looks.load() > before; }, 30)) << "a last look when the socket ends";
  test::spinFor(0.5);
  EXPECT_EQ(looks.load(), before + 1) << "the ended socket kept waking the reader";
  path->cancel();
}

}  // namespace
}  // namespace quorvale
