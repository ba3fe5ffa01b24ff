#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/aiusage/AIUsageFolderWatch.h"
#include "QuorvaleKit/foundation/FileWatch.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text, bool append = true) {
  std::ofstream(file, append ? std::ios::app : std::ios::trunc) << text;
}

struct Batches {
  std::vector<std::pair<std::vector<std::string>, bool>> seen;
  AIUsageFolderWatch::Handler handler() {
    return [this](const std::vector<std::string>& paths, bool rescan) { seen.emplace_back(paths, rescan); };
  }
  std::set<std::string> allPaths() const {
    std::set<std::string> all;
    for (const auto& batch : seen) all.insert(batch.first.begin(), batch.first.end());
    return all;
  }
};

TEST(AIUsageFolderWatchTest, StartsOnlyOnExistingFoldersAndOnlyOnce) {
  test::qtApplication();
  test::TempDir dir;
  QtMainLoop loop;
  Batches batches;
  AIUsageFolderWatch missing({(dir / "nope").string(), (dir / "nor").string()}, 0.05, batches.handler(), loop);
  EXPECT_FALSE(missing.start());
  EXPECT_FALSE(missing.running());
  AIUsageFolderWatch watch({(dir / "nope").string(), dir.path().string()}, 0.05, batches.handler(), loop);
  EXPECT_TRUE(watch.start());
  EXPECT_TRUE(watch.start());
  write(dir / "a.jsonl", "x\n");
  ASSERT_TRUE(test::spinUntil([&] { return !batches.seen.empty(); }, 5));
  test::spinFor(0.2);
  EXPECT_EQ(batches.seen.size(), 1u);  // one stream, one report
  watch.stop();
  write(dir / "a.jsonl", "y\n");
  test::spinFor(0.2);
  EXPECT_EQ(batches.seen.size(), 1u);
}

TEST(AIUsageFolderWatchTest, BatchesChangesAndFollowsNewFoldersAtAnyDepth) {
  test::qtApplication();
  test::TempDir dir;
  const fs::path root = dir / "projects";
  fs::create_directories(root / "old");
  QtMainLoop loop;
  Batches batches;
  AIUsageFolderWatch watch({root.string()}, 0.3, batches.handler(), loop);
  ASSERT_TRUE(watch.start());
  write(root / "old" / "one.jsonl", "1\n");
  write(root / "old" / "one.jsonl", "2\n");
  write(root / "top.jsonl", "3\n");
  // A new tree with a space and a question mark in its name, its file written at once.
  const fs::path fresh = root / "my proj?" / "deep";
  fs::create_directories(fresh);
  write(fresh / "two.jsonl", "4\n");
  ASSERT_TRUE(test::spinUntil([&] { return !batches.seen.empty(); }, 5));
  EXPECT_EQ(batches.seen.size(), 1u);  // gathered over the latency
  EXPECT_FALSE(batches.seen[0].second);
  const auto paths = batches.allPaths();
  EXPECT_TRUE(paths.contains((root / "old" / "one.jsonl").string()));
  EXPECT_TRUE(paths.contains((root / "top.jsonl").string()));
  EXPECT_TRUE(paths.contains((fresh / "two.jsonl").string()));
  // The new folder is watched from now on.
  batches.seen.clear();
  write(fresh / "two.jsonl", "5\n");
  ASSERT_TRUE(test::spinUntil([&] { return !batches.seen.empty(); }, 5));
  EXPECT_EQ(batches.allPaths(), std::set<std::string>{(fresh / "two.jsonl").string()});
}

TEST(AIUsageFolderWatchTest, LosingTheRootOrAMovedFolderAsksForARescan) {
  test::qtApplication();
  test::TempDir dir;
  const fs::path root = dir / "sessions";
  fs::create_directories(root / "sub");
  write(root / "sub" / "a.json", "{}");
  QtMainLoop loop;
  Batches batches;
  AIUsageFolderWatch watch({root.string()}, 0.05, batches.handler(), loop);
  ASSERT_TRUE(watch.start());
  fs::rename(root / "sub", dir / "elsewhere");
  ASSERT_TRUE(test::spinUntil([&] { return !batches.seen.empty(); }, 5));
  EXPECT_TRUE(batches.seen.back().second);
  batches.seen.clear();
  fs::remove_all(root);
  ASSERT_TRUE(test::spinUntil([&] { return !batches.seen.empty(); }, 5));
  EXPECT_TRUE(batches.seen.back().second);
}

TEST(FileWatchTest, CallsOnlyWhenTheFileReallyChanged) {
  test::qtApplication();
  test::TempDir dir;
  const fs::path file = dir / "settings.json";
  int calls = 0;
  FileWatch watch(file, [&] { ++calls; });
  watch.start();
  ASSERT_TRUE(watch.started());
  EXPECT_EQ(watch.stamp(), std::nullopt);
  write(dir / "other.json", "{}");
  test::spinFor(0.1);
  EXPECT_EQ(calls, 0);  // another file of the folder

  write(file, "{}");  // appears
  ASSERT_TRUE(test::spinUntil([&] { return calls == 1; }, 5));
  write(file, "{\"a\":1}");  // written in place
  ASSERT_TRUE(test::spinUntil([&] { return calls == 2; }, 5));
  ::chmod(file.c_str(), 0600);  // attributes only: neither size nor modification time moves
  test::spinFor(0.1);
  EXPECT_EQ(calls, 2);

  // Replaced atomically, then the new file written in place.
  write(dir / "settings.json.tmp", "{\"b\":2}", false);
  fs::rename(dir / "settings.json.tmp", file);
  ASSERT_TRUE(test::spinUntil([&] { return calls == 3; }, 5));
  write(file, " ");
  ASSERT_TRUE(test::spinUntil([&] { return calls == 4; }, 5));

  fs::remove(file);  // goes away
  ASSERT_TRUE(test::spinUntil([&] { return calls == 5; }, 5));
  EXPECT_EQ(watch.stamp(), std::nullopt);
  write(file, "{}");  // comes back
  ASSERT_TRUE(test::spinUntil([&] { return calls == 6; }, 5));

  watch.stop();
  write(file, "changed while stopped");
  watch.start();
  EXPECT_EQ(watch.stamp(), FileWatch::stampOf(file));
  test::spinFor(0.1);
  EXPECT_EQ(calls, 6);
}

TEST(FileWatchTest, AMissingFolderLeavesTheWatchStopped) {
  test::qtApplication();
  test::TempDir dir;
  FileWatch watch(dir / "no folder" / "x.json", [] {});
  watch.start();
  EXPECT_FALSE(watch.started());
}

}  // namespace
}  // namespace quorvale
