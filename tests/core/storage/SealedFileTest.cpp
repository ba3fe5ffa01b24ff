#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/storage/SealedFile.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/StorageFakes.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const SecretBytes& b) { return {b.span().begin(), b.span().end()}; }

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

struct SealedFileFixture : ::testing::Test {
  test::TempDir temp;
  std::shared_ptr<test::InMemoryKeyStore> store = std::make_shared<test::InMemoryKeyStore>();
  Vault vault{store, std::make_shared<test::AnsweringOwnerCheck>(), [] { return false; }};
  fs::path folder = temp / "support" / "Quorvale Unlock";
  SealedFile faces{folder / "Faces.sealed", VaultPurpose::faces};

  void SetUp() override { ASSERT_TRUE(vault.unlock("test").get()); }
};

TEST_F(SealedFileFixture, WriteCreatesPrivateFolderAndFileAndReadsBack) {
  EXPECT_FALSE(faces.exists());
  auto none = faces.read(vault);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(faces.write(bytes("[1,2,3]"), vault));
  EXPECT_TRUE(faces.exists());
  EXPECT_EQ(test::fileMode(folder), 0700U);
  EXPECT_EQ(test::fileMode(folder.parent_path()), 0700U);
  EXPECT_EQ(test::fileMode(faces.path()), 0600U);
  const auto onDisk = fileBytes(faces.path());
  EXPECT_EQ(onDisk.size(), 7U + 29U);
  EXPECT_EQ(onDisk[0], 1);
  auto back = faces.read(vault);
  ASSERT_TRUE(back && back->has_value());
  EXPECT_EQ(text(**back), "[1,2,3]");
  EXPECT_EQ(test::folderEntries(folder), std::vector<std::string>{"Faces.sealed"});
}

TEST_F(SealedFileFixture, ExistingFolderKeepsItsModeAndRewrittenFileBecomes0600) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0751);
  writeBytes(faces.path(), bytes("old"));
  ::chmod(faces.path().c_str(), 0644);
  ASSERT_TRUE(faces.write(bytes("new"), vault));
  EXPECT_EQ(test::fileMode(folder), 0751U);
  EXPECT_EQ(test::fileMode(faces.path()), 0600U);
}

TEST_F(SealedFileFixture, DamagedFilesFailWithTheVaultsErrors) {
  ASSERT_TRUE(faces.write(bytes("secret faces"), vault));
  const auto good = fileBytes(faces.path());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> content;
    VaultPurpose purpose;
    VaultError expected;
  };
  auto tampered = good;
  tampered[20] ^= 0x80;
  auto unknown = good;
  unknown[0] = 2;
  const std::vector<Case> cases = {
      {"tampered ciphertext", tampered, VaultPurpose::faces, VaultError::openFailed},
      {"wrong purpose", good, VaultPurpose::password, VaultError::openFailed},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), VaultPurpose::faces,
       VaultError::openFailed},
      {"empty", {}, VaultPurpose::faces, VaultError::openFailed},
      {"unknown format byte", unknown, VaultPurpose::faces, VaultError::unknownFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(faces.path(), c.content);
    auto result = SealedFile(faces.path(), c.purpose).read(vault);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StorageError(c.expected));
  }
}

TEST_F(SealedFileFixture, LockedVaultFailsBeforeTouchingTheDisk) {
  vault.lock();
  auto result = faces.write(bytes("x"), vault);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), StorageError(VaultError::locked));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SealedFileFixture, DirectoryWhereTheFileShouldBe) {
  fs::create_directories(faces.path() / "inside");
  EXPECT_TRUE(faces.exists());

  auto read = faces.read(vault);
  ASSERT_FALSE(read);
  ASSERT_TRUE(std::holds_alternative<FileError>(read.error()));
  EXPECT_EQ(std::get<FileError>(read.error()).code, EISDIR);

  auto written = faces.write(bytes("x"), vault);
  ASSERT_FALSE(written);
  ASSERT_TRUE(std::holds_alternative<FileError>(written.error()));
  EXPECT_EQ(test::folderEntries(folder), std::vector<std::string>{"Faces.sealed"});  // no temporary file left behind
  EXPECT_TRUE(fs::is_directory(faces.path() / "inside"));

  auto removed = faces.remove();
  ASSERT_FALSE(removed);
  EXPECT_TRUE(fs::exists(faces.path()));
  EXPECT_NE(message(removed.error()).find("Faces.sealed"), std::string::npos);
}

TEST_F(SealedFileFixture, WhatIsNoPlainFileIsRefusedWithoutBlockingOrFillingMemory) {
  ASSERT_TRUE(createPrivateFolders(folder));
  struct Case {
    const char* name;
    std::function<void()> make;
    int code;
  };
  const std::vector<Case> cases = {
      {"a FIFO nobody writes to", [&] { ASSERT_EQ(::mkfifo(faces.path().c_str(), 0600), 0); }, EINVAL},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", faces.path()); }, ELOOP},
      {"a file far larger than any box",
       [&] {
         std::ofstream(faces.path()).flush();
         fs::resize_file(faces.path(), 65 * 1024 * 1024);
       },
       EFBIG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    auto read = faces.read(vault);
    ASSERT_FALSE(read);
    ASSERT_TRUE(std::holds_alternative<FileError>(read.error()));
    EXPECT_EQ(std::get<FileError>(read.error()).code, c.code);
    ASSERT_TRUE(faces.remove());
  }
}

TEST_F(SealedFileFixture, FileWhereTheFolderShouldBe) {
  fs::create_directories(folder.parent_path());
  writeBytes(folder, bytes("not a folder"));
  auto written = faces.write(bytes("x"), vault);
  ASSERT_FALSE(written);
  ASSERT_TRUE(std::holds_alternative<FileError>(written.error()));
  EXPECT_EQ(std::get<FileError>(written.error()).code, ENOTDIR);
}

TEST_F(SealedFileFixture, InterruptedWritesLeaveTheOldContentReadable) {
  ASSERT_TRUE(faces.write(bytes("old content"), vault));
  const std::vector<std::pair<const char*, std::function<AtomicWriteFault(AtomicWriteStage)>>> faults = {
      {"crash before rename",
       [](AtomicWriteStage s) {
         return s == AtomicWriteStage::beforeRename ? AtomicWriteFault{AtomicWriteFault::Action::crash}
                                                    : AtomicWriteFault{};
       }},
      {"crash after the temporary write",
       [](AtomicWriteStage s) {
         return s == AtomicWriteStage::tempWritten ? AtomicWriteFault{AtomicWriteFault::Action::crash}
                                                   : AtomicWriteFault{};
       }},
      {"disk full while writing",
       [](AtomicWriteStage s) {
         return s == AtomicWriteStage::tempWritten ? AtomicWriteFault{AtomicWriteFault::Action::fail, ENOSPC}
                                                   : AtomicWriteFault{};
       }},
      {"failure at the rename",
       [](AtomicWriteStage s) {
         return s == AtomicWriteStage::beforeRename ? AtomicWriteFault{AtomicWriteFault::Action::fail, EIO}
                                                    : AtomicWriteFault{};
       }},
  };
  for (const auto& [name, hook] : faults) {
    SCOPED_TRACE(name);
    {
      ScopedAtomicWriteFault fault(hook);
      EXPECT_FALSE(faces.write(bytes("new content that never lands"), vault));
    }
    auto back = faces.read(vault);
    ASSERT_TRUE(back && back->has_value());
    EXPECT_EQ(text(**back), "old content");
    EXPECT_EQ(test::fileMode(faces.path()), 0600U);
  }
  // Leftover temporary files of a crash are hidden, private, and do not stop the next write.
  for (const auto& name : test::folderEntries(folder)) {
    if (name != "Faces.sealed") {
      EXPECT_TRUE(name.starts_with(".Faces.sealed.")) << name;
      EXPECT_EQ(test::fileMode(folder / name), 0600U);
    }
  }
  ASSERT_TRUE(faces.write(bytes("newest"), vault));
  EXPECT_EQ(text(**faces.read(vault)), "newest");
}

TEST(SupportFolder, FollowsXdgDataHomeWithTheHomeFallback) {
  auto folderWith = [](std::map<std::string, std::string> env) {
    return unlockSupportFolder([env](const char* key) -> const char* {
      auto it = env.find(key);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  EXPECT_EQ(folderWith({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ada"}}), fs::path("/data/Quorvale Unlock"));
  EXPECT_EQ(folderWith({{"HOME", "/home/ada"}}), fs::path("/home/ada/.local/share/Quorvale Unlock"));
  EXPECT_EQ(folderWith({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/ada"}}),
            fs::path("/home/ada/.local/share/Quorvale Unlock"));
}

}  // namespace
}  // namespace quorvale
