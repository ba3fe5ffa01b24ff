#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AtomicFile, ReplacesContentAsAPrivateFileAndLeavesNothingBehind) {
  test::TempDir dir;
  const fs::path target = dir / "doc.json";
  ::chmod(dir.path().c_str(), 0751);

  ASSERT_TRUE(writeFileAtomically(target, std::string_view("first")));
  EXPECT_EQ(contents(target), "first");
  EXPECT_EQ(test::fileMode(target), 0600U);

  ::chmod(target.c_str(), 0644);
  const std::vector<std::uint8_t> bytes{'s', 'e', 'c', 0, 'd'};
  ASSERT_TRUE(writeFileAtomically(target, bytes));
  EXPECT_EQ(contents(target), std::string("sec\0d", 5));
  EXPECT_EQ(test::fileMode(target), 0600U);
  EXPECT_EQ(test::fileMode(dir.path()), 0751U);

  ASSERT_TRUE(writeFileAtomically(target, std::string_view()));
  EXPECT_EQ(contents(target), "");
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"doc.json"});
}

TEST(AtomicFile, FailuresNameTheFileAndLeaveNoTemporaryFile) {
  test::TempDir dir;
  fs::create_directories(dir / "doc.json" / "inside");
  auto onDirectory = writeFileAtomically(dir / "doc.json", std::string_view("x"));
  ASSERT_FALSE(onDirectory);
  EXPECT_EQ(onDirectory.error().operation, "write");
  EXPECT_EQ(onDirectory.error().path, (dir / "doc.json").string());
  EXPECT_EQ(onDirectory.error().code, EISDIR);
  EXPECT_NE(onDirectory.error().message().find("\u201cdoc.json\u201d"), std::string::npos);
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"doc.json"});
  EXPECT_TRUE(fs::is_directory(dir / "doc.json" / "inside"));

  auto noFolder = writeFileAtomically(dir / "missing" / "doc.json", std::string_view("x"));
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().code, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AtomicFile, InterruptedWritesKeepTheOldContent) {
  using Action = AtomicWriteFault::Action;
  struct Case {
    const char* name;
    AtomicWriteStage stage;
    AtomicWriteFault fault;
    int expectedCode;
    bool leavesTemporary;  // a crashed process cannot clean up after itself
  };
  const std::vector<Case> cases = {
      {"crash after the temporary write", AtomicWriteStage::tempWritten, {Action::crash}, ECANCELED, true},
      {"crash before the rename", AtomicWriteStage::beforeRename, {Action::crash}, ECANCELED, true},
      {"disk full while writing", AtomicWriteStage::tempWritten, {Action::fail, ENOSPC}, ENOSPC, false},
      {"failure at the rename", AtomicWriteStage::beforeRename, {Action::fail, EIO}, EIO, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path target = dir / "doc.json";
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("old")));
    std::vector<AtomicWriteStage> seen;
    {
      ScopedAtomicWriteFault fault([&](AtomicWriteStage stage) {
        seen.push_back(stage);
        return stage == c.stage ? c.fault : AtomicWriteFault{};
      });
      auto result = writeFileAtomically(target, std::string_view("new content that never lands"));
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, c.expectedCode);
    }
    EXPECT_EQ(seen.back(), c.stage);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(test::fileMode(target), 0600U);
    const auto names = test::folderEntries(dir.path());
    EXPECT_EQ(names.size(), c.leavesTemporary ? 2U : 1U);
    for (const auto& name : names) {
      if (name == "doc.json") continue;
      EXPECT_TRUE(name.starts_with(".doc.json.")) << name;
      EXPECT_EQ(test::fileMode(dir / name), 0600U);
    }
    // Without the hook the next write goes through, leftovers or not.
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("newest")));
    EXPECT_EQ(contents(target), "newest");
  }
}

TEST(AtomicFile, TheNextWriteRemovesTemporariesThatCrashedWritersLeft) {
  using Action = AtomicWriteFault::Action;
  test::TempDir dir;
  const fs::path target = dir / "doc.json";
  ASSERT_TRUE(writeFileAtomically(target, std::string_view("old")));
  {
    ScopedAtomicWriteFault fault([](AtomicWriteStage) { return AtomicWriteFault{Action::crash}; });
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(writeFileAtomically(target, std::string_view("crashed")));
  }
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& name : test::folderEntries(dir.path()))
      if (name.starts_with(".doc.json.")) names.push_back(name);
    return names;
  };
  const auto left = temporaries();
  ASSERT_EQ(left.size(), 3u);
  // Two are old enough to belong to no running writer; the third may still be someone's.
  auto age = [&](const std::string& name, time_t seconds) {
    const timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), when, 0), 0);
  };
  age(left[0], 120);
  age(left[1], 61);
  age(left[2], 5);
  // Names like ours that are not ours stay: another file's temporary, a folder, a longer name.
  std::ofstream(dir / ".other.json.abcdef") << "x";
  age(".other.json.abcdef", 600);
  fs::create_directory(dir / ".doc.json.ZZZZZZ");
  age(".doc.json.ZZZZZZ", 600);
  std::ofstream(dir / ".doc.json.abcdefg") << "x";
  age(".doc.json.abcdefg", 600);

  ASSERT_TRUE(writeFileAtomically(target, std::string_view("new")));
  EXPECT_EQ(contents(target), "new");
  std::vector<std::string> expected{left[2], ".doc.json.ZZZZZZ", ".doc.json.abcdefg"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(temporaries(), expected);
  EXPECT_TRUE(fs::exists(dir / ".other.json.abcdef"));
}

}  // namespace
}  // namespace quorvale
