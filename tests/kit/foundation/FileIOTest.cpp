#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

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

  EXPECT_EQ(readWholeFile(dir / "large"), large);
  EXPECT_EQ(readWholeFile(dir / "empty"), std::vector<std::uint8_t>{});
  struct Case {
    const char* name;
    int code;
  };
  for (const auto& c : {Case{"missing", ENOENT}, Case{"folder", EISDIR}}) {
    SCOPED_TRACE(c.name);
    auto result = readWholeFile(dir / c.name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (FileError{c.code, "read", (dir / c.name).string()}));
  }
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
