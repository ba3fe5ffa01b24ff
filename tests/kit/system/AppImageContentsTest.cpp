// AppImages made here the way the packaging tool makes them: a runtime marked "AI" 2 followed by a
// squashfs built by mksquashfs, compressed each way the tool offers.

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "QuorvaleKit/system/AppImageContents.h"
#include "QuorvaleKit/system/InstallLocation.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stand-in for the runtime: an ELF header whose section headers end at 4 KiB, where the image starts.
std::string runtime() {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_ident[8] = 'A';
  header.e_ident[9] = 'I';
  header.e_ident[10] = 2;
  header.e_type = ET_EXEC;
  header.e_machine = EM_X86_64;
  header.e_ehsize = sizeof header;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 8;
  header.e_shoff = 4096 - 8 * sizeof(Elf64_Shdr);
  std::string bytes(4096, '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

// The AppDir: the desktop entry named after the application, its program, and `extra` more files.
std::optional<fs::path> makeAppImage(const fs::path& dir, const std::string& name, const std::string& id,
                                     const std::string& compression, int extra) {
  const auto mksquashfs = test::findProgram("mksquashfs");
  if (!mksquashfs) return std::nullopt;
  const fs::path appDir = dir / (name + ".AppDir");
  fs::create_directories(appDir / "usr" / "bin");
  std::ofstream(appDir / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
  std::ofstream(appDir / "AppRun") << "#!/bin/sh\nexec \"$APPDIR/usr/bin/program\" \"$@\"\n";
  // Its program names the maker's other application too, as a program may.
  std::ofstream(appDir / "usr" / "bin" / "program") << std::string(20000, 'x') << "app.kelpmarrows.unlock";
  for (int i = 0; i < extra; ++i) std::ofstream(appDir / ("resource-file-number-" + std::to_string(i))) << i;
  const fs::path image = dir / (name + "-" + compression + ".squashfs");
  test::ChildProcess make({mksquashfs->string(), appDir.string(), image.string(), "-comp", compression, "-noappend",
                           "-all-root", "-quiet", "-no-progress"});
  if (make.wait(120) != 0) return std::nullopt;
  const fs::path appImage = dir / (name + "-" + compression + ".AppImage");
  std::ofstream(appImage, std::ios::binary) << runtime() << slurp(image);
  return appImage;
}

TEST(AppImageContents, TheRootFolderIsReadThroughEachCompression) {
  QUORVALE_REQUIRE(test::findProgram("mksquashfs").has_value(), "mksquashfs (squashfs-tools)");
  test::TempDir dir;
  for (const std::string compression : {"gzip", "xz", "zstd"}) {
    for (const int extra : {0, 300}) {
      SCOPED_TRACE(compression + " with " + std::to_string(extra) + " more files");
      const auto ours =
          makeAppImage(dir / std::to_string(extra), "Quorvale", "app.kelpmarrows.unlock", compression, extra);
      ASSERT_TRUE(ours);
      EXPECT_TRUE(AppImageContents::isAppImage(*ours));
      const auto names = AppImageContents::rootNames(*ours);
      ASSERT_TRUE(names);
      EXPECT_EQ(names->size(), static_cast<std::size_t>(3 + extra));
      EXPECT_NE(std::find(names->begin(), names->end(), "app.kelpmarrows.unlock.desktop"), names->end());
      EXPECT_TRUE(InstallLocation::carriesIdentifier(*ours, "app.kelpmarrows.unlock"));
      // Another application of the maker's, whose program happens to name ours.
      const auto other = makeAppImage(dir / std::to_string(extra), "Dock", "app.kelpmarrows.dock", compression, extra);
      ASSERT_TRUE(other);
      EXPECT_FALSE(InstallLocation::carriesIdentifier(*other, "app.kelpmarrows.unlock"));
      EXPECT_TRUE(InstallLocation::carriesIdentifier(*other, "app.kelpmarrows.dock"));
    }
  }
}

// The older copy the offer replaces is an AppImage of ours: it goes to the Trash, the new one takes
// its place.
TEST(AppImageContents, AnOlderAppImageOfOursIsReplaced) {
  QUORVALE_REQUIRE(test::findProgram("mksquashfs").has_value(), "mksquashfs (squashfs-tools)");
  test::TempDir dir;
  const auto older = makeAppImage(dir / "old", "Quorvale", "app.kelpmarrows.unlock", "zstd", 300);
  const auto newer = makeAppImage(dir / "new", "Quorvale", "app.kelpmarrows.unlock", "zstd", 301);
  ASSERT_TRUE(older && newer);
  fs::create_directories(dir / "bin");
  fs::copy_file(*older, dir / "bin" / newer->filename());
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string newBytes = slurp(*newer);
  const auto installed = InstallLocation::install(*newer, dir / "bin", "app.kelpmarrows.unlock");
  ASSERT_TRUE(installed) << installed.error().description;
  EXPECT_EQ(slurp(*installed), newBytes);
  EXPECT_EQ(slurp(dir / "data" / "Trash" / "files" / newer->filename()), slurp(*older));
}

TEST(AppImageContents, DamagedImagesAreNoAppImageOfOursAndNeverCrash) {
  QUORVALE_REQUIRE(test::findProgram("mksquashfs").has_value(), "mksquashfs (squashfs-tools)");
  test::TempDir dir;
  const auto image = makeAppImage(dir.path(), "Quorvale", "app.kelpmarrows.unlock", "gzip", 40);
  ASSERT_TRUE(image);
  const std::string good = slurp(*image);
  std::vector<std::pair<std::string, std::string>> damaged{
      {"empty", ""},
      {"runtime only", good.substr(0, 4096)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut before the end", good.substr(0, good.size() - 9)},
  };
  for (std::size_t at = 4096; at < 4096 + 96; at += 4) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0xff);
    damaged.emplace_back("superblock byte " + std::to_string(at - 4096), flipped);
  }
  for (std::size_t i = 1; i < 64; ++i) {
    std::string flipped = good;
    flipped[4096 + (i * 104729) % (good.size() - 4096)] ^= 0x55;
    damaged.emplace_back("byte flipped " + std::to_string(i), flipped);
  }
  for (const auto& [what, bytes] : damaged) {
    std::ofstream(dir / "damaged.AppImage", std::ios::binary | std::ios::trunc) << bytes;
    // Either it still reads, or it is not ours; never a crash or a read out of bounds.
    const auto names = AppImageContents::rootNames(dir / "damaged.AppImage");
    if (names) {
      EXPECT_LE(names->size(), 100000U) << what;
    }
  }
  // A FIFO where the image should be is not waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.AppImage").c_str(), 0600), 0);
  EXPECT_FALSE(AppImageContents::isAppImage(dir / "fifo.AppImage"));
  EXPECT_FALSE(InstallLocation::carriesIdentifier(dir / "fifo.AppImage", "app.kelpmarrows.unlock"));
}

}  // namespace
}  // namespace quorvale
