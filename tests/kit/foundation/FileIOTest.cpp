#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <expected>
#include <fstream>
#include <set>

#include "QuorvaleKit/foundation/FileIO.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

TEST(FileIO, ReadsWholeFilesAndReportsWhyNot) {
  test::TempDir dir;
  std::vector<std::uint8_t> large(40000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  std::ofstream(dir / "large", std::ios::binary)
      .write(reinterpret_cast<const char*>(large.data()), static_cast<std::streamsize>(large.size()));
  std::ofstream(dir / "empty", std::ios::binary).flush();
  fs::create_directory(dir / "folder");

  EXPECT_EQ(readWholeFile(dir / "large", large.size()), large);
  EXPECT_EQ(readWholeFile(dir / "empty", 0), std::vector<std::uint8_t>{});
  struct Case {
    const char* name;
    int code;
  };
  for (const auto& c : {Case{"missing", ENOENT}, Case{"folder", EISDIR}}) {
    SCOPED_TRACE(c.name);
    auto result = readWholeFile(dir / c.name, 1024);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (FileError{c.code, "read", (dir / c.name).string()}));
  }
}

TEST(FileIO, RefusesWhatIsNoPlainFileOrTooLargeWithoutBlocking) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "endless");
  std::ofstream(dir / "target") << "content";
  fs::create_symlink(dir / "target", dir / "link");
  std::ofstream(dir / "eleven") << "eleven byte";
  struct Case {
    const char* name;
    int code;
    const char* said;  // what the message says instead of the errno's text
  };
  const Case cases[] = {
      {"fifo", EINVAL, "it isn\u2019t a regular file"},
      {"endless", ELOOP, "it is a link, not a file"},
      {"link", ELOOP, "it is a link, not a file"},
      {"eleven", EFBIG, "it is larger than the 10 bytes such a file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::expected<std::vector<std::uint8_t>, FileError> result;
    ASSERT_TRUE(test::returnsDespiteFifo(
        dir / "fifo", [&] { result = readWholeFile(dir / c.name, 10); }, 20));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message(), std::string("Couldn\u2019t read \u201c") + c.name + "\u201d: " + c.said + ".");
  }
  EXPECT_EQ(readWholeFile(dir / "eleven", 11).value().size(), 11u);
}

TEST(FileIO, FollowsLinksOnlyWhenAskedAndStillOnlyToPlainFiles) {
  test::TempDir dir;
  std::ofstream(dir / "target") << "content";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink("link", dir / "link to link");
  fs::create_symlink(dir / "fifo", dir / "to fifo");
  fs::create_symlink("/dev/zero", dir / "to device");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "to folder");
  struct Case {
    const char* name;
    int refused;   // errno when links are refused
    int followed;  // errno when they are followed; 0: read
  };
  const Case cases[] = {
      {"target", 0, 0},
      {"link", ELOOP, 0},
      {"link to link", ELOOP, 0},
      {"to fifo", ELOOP, EINVAL},
      {"to device", ELOOP, EINVAL},
      {"dangling", ELOOP, ENOENT},
      {"to folder", ELOOP, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto links : {LinkPolicy::refuse, LinkPolicy::follow}) {
      const int expected = links == LinkPolicy::refuse ? c.refused : c.followed;
      std::expected<std::vector<std::uint8_t>, FileError> bytes;
      ASSERT_TRUE(test::returnsDespiteFifo(
          dir / "fifo", [&] { bytes = readWholeFile(dir / c.name, 1024, links); }, 20));
      if (expected == 0) {
        ASSERT_TRUE(bytes) << bytes.error().message();
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "content");
      } else {
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().code, expected);
      }
      std::optional<std::expected<OpenedFile, FileError>> opening;
      ASSERT_TRUE(test::returnsDespiteFifo(
          dir / "fifo", [&] { opening = openRegularFile(dir / c.name, links); }, 20));
      const auto& opened = *opening;
      EXPECT_EQ(opened ? 0 : opened.error().code, expected);
      if (opened) {
        EXPECT_EQ(opened->size(), 7u);
      }
    }
  }
  // The size is checked on the file the link names.
  EXPECT_EQ(readWholeFile(dir / "link", 6, LinkPolicy::follow).error().code, EFBIG);
}

// The kernel's own files say they hold nothing and then give more: the cap holds while reading.
TEST(FileIO, TheCapHoldsForAFileWhoseSizeReadsZero) {
  const fs::path status = "/proc/self/status";
  const auto opened = openRegularFile(status);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->size(), 0u);
  const auto whole = readWholeFile(status, 1 << 20);
  ASSERT_TRUE(whole) << whole.error().message();
  ASSERT_GT(whole->size(), 256u);
  for (const std::size_t cap : {std::size_t{0}, std::size_t{1}, std::size_t{64}}) {
    SCOPED_TRACE(cap);
    const auto capped = readWholeFile(status, cap);
    ASSERT_FALSE(capped) << capped->size() << " bytes read";
    EXPECT_EQ(capped.error().code, EFBIG);
  }
}

TEST(FileIO, SettingAsideKeepsEveryFileUnderANameOfItsOwn) {
  test::TempDir dir;
  const auto now = static_cast<long long>(::time(nullptr));
  // Names an earlier run took, this second and the next few.
  for (long long s = now; s <= now + 3; ++s)
    std::ofstream(dir / ("doc (unreadable " + std::to_string(s) + ").json")) << "earlier";
  for (const char* content : {"first", "second", "third"}) {
    std::ofstream(dir / "doc.json") << content;
    ASSERT_TRUE(setAsideUnreadable(dir / "doc.json", "doc")) << content;
    EXPECT_FALSE(fs::exists(dir / "doc.json"));
  }
  std::multiset<std::string> kept;
  for (const auto& name : test::folderEntries(dir.path())) {
    EXPECT_TRUE(name.starts_with("doc (unreadable ")) << name;
    std::ifstream in(dir / name);
    kept.insert(std::string((std::istreambuf_iterator<char>(in)), {}));
  }
  EXPECT_EQ(kept, (std::multiset<std::string>{"earlier", "earlier", "earlier", "earlier", "first", "second", "third"}));
  EXPECT_FALSE(setAsideUnreadable(dir / "missing.json", "missing"));
}

TEST(FileIO, MakesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0751);
  const mode_t saved = ::umask(0277);  // would leave the owner without write or search rights
  auto made = createPrivateFolders(dir / "a" / "b" / "c");
  ::umask(saved);
  ASSERT_TRUE(made);
  EXPECT_EQ(test::fileMode(dir.path()), 0751U);
  for (const auto& folder : {dir / "a", dir / "a" / "b", dir / "a" / "b" / "c"})
    EXPECT_EQ(test::fileMode(folder), 0700U);
  EXPECT_TRUE(createPrivateFolders(dir / "a" / "b" / "c"));

  std::ofstream(dir / "a" / "file") << "not a folder";
  for (const auto& blocked : {dir / "a" / "file", dir / "a" / "file" / "below"}) {
    SCOPED_TRACE(blocked.string());
    auto result = createPrivateFolders(blocked);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ENOTDIR);
    EXPECT_EQ(result.error().operation, "create the folder");
  }
}

}  // namespace
}  // namespace quorvale
