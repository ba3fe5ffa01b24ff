// The kit's one inotify reader on real folders: a batch's events in order and one end per batch, a
// missing folder told by errno, nothing after closing, and an owner that lets the reader go at a batch's end.

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/InotifyReader.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file) { std::ofstream(file) << "x\n"; }

struct Seen {
  std::vector<std::string> names;
  std::vector<int> watches;
  int batches = 0;
};

TEST(InotifyReader, HandsOverEveryEventOfABatchThenEndsTheBatchOnce) {
  test::qtApplication();
  test::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  Seen seen;
  InotifyReader reader(
      [&](const inotify_event& event) {
        if (event.len > 0) seen.names.emplace_back(event.name);
        seen.watches.push_back(event.wd);
      },
      [&] { ++seen.batches; });
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(reader.add(dir / "a", IN_CREATE), -1) << "nothing is watched before the reader opens";
  ASSERT_TRUE(reader.open());
  ASSERT_TRUE(reader.open()) << "opening again keeps the descriptor";
  const int a = reader.add(dir / "a", IN_CREATE);
  const int b = reader.add(dir / "b", IN_CREATE);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  errno = 0;
  EXPECT_EQ(reader.add(dir / "missing", IN_CREATE), -1);
  EXPECT_EQ(errno, ENOENT);

  write(dir / "a" / "one");
  write(dir / "b" / "two");
  write(dir / "a" / "three");
  ASSERT_TRUE(test::spinUntil([&] { return seen.names.size() >= 3; }, 10));
  EXPECT_EQ(seen.names, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(seen.watches, (std::vector<int>{a, b, a}));
  EXPECT_GE(seen.batches, 1);
  EXPECT_LE(seen.batches, 3) << "a batch ends once, not once an event";

  // A folder let go tells no more; the other still does.
  reader.remove(a);
  test::spinFor(0.1);
  seen.names.clear();
  write(dir / "a" / "four");
  write(dir / "b" / "five");
  ASSERT_TRUE(test::spinUntil([&] { return !seen.names.empty(); }, 10));
  test::spinFor(0.1);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"five"}));

  reader.close();
  EXPECT_FALSE(reader.isOpen());
  seen.names.clear();
  write(dir / "b" / "six");
  test::spinFor(0.2);
  EXPECT_TRUE(seen.names.empty());
}

TEST(InotifyReader, TheOwnerMayLetTheReaderGoAtTheEndOfABatch) {
  test::qtApplication();
  test::TempDir dir;
  int events = 0;
  bool ended = false;
  std::unique_ptr<InotifyReader> reader;
  reader = std::make_unique<InotifyReader>([&](const inotify_event&) { ++events; },
                                           [&] {
                                             ended = true;
                                             reader.reset();
                                           });
  ASSERT_TRUE(reader->open());
  ASSERT_GE(reader->add(dir.path(), IN_CREATE), 0);
  write(dir / "one");
  ASSERT_TRUE(test::spinUntil([&] { return ended; }, 10));
  EXPECT_EQ(reader, nullptr);
  EXPECT_GE(events, 1);
  write(dir / "two");
  test::spinFor(0.1);
}

}  // namespace
}  // namespace quorvale
