#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/system/linux/SysfsText.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

TEST(SysfsTextTest, ReadsOneValueFilesAndNothingThatIsNoPlainFile) {
  test::TempDir dir;
  fs::create_directories(dir / "device");
  std::ofstream(dir / "device" / "temp1_input") << "41500\n";
  fs::create_symlink(dir / "device", dir / "hwmon0");
  fs::create_symlink(dir / "device" / "temp1_input", dir / "linked_input");
  std::ofstream(dir / "large") << std::string(sysfs::kLargestText + 1, '7');
  EXPECT_EQ(sysfs::readSigned(dir / "hwmon0" / "temp1_input"), 41500);
  EXPECT_EQ(sysfs::readLine(dir / "linked_input"), "41500");
  EXPECT_EQ(sysfs::readText(dir / "large"), std::nullopt);
  EXPECT_EQ(sysfs::readText(dir / "device"), std::nullopt);
  EXPECT_EQ(sysfs::readText(dir / "missing"), std::nullopt);

  // A fake tree may hold a FIFO where a value should be: it is not waited on.
  const auto fifo = dir / "device" / "fan1_input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<std::int64_t> value = 0;
  EXPECT_TRUE(test::returnsDespiteFifo(fifo, [&] { value = sysfs::readSigned(fifo); }));
  EXPECT_EQ(value, std::nullopt);
}

TEST(SysfsTextTest, AWordIsTheFirstRunOfNonBlankText) {
  test::TempDir dir;
  const struct {
    const char* text;
    const char* word;
  } cases[] = {
      {"up\n", "up"}, {"  1\n", "1"}, {"dormant extra words\n", "dormant"}, {"\tlower-layer-down", "lower-layer-down"},
      {"\n\n", ""},   {"", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "operstate", std::ios::trunc) << c.text;
    EXPECT_EQ(sysfs::readWord(dir / "operstate"), c.word) << '"' << c.text << '"';
  }
  EXPECT_EQ(sysfs::readWord(dir / "missing"), "");
  const auto fifo = dir / "carrier";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string word = "unset";
  EXPECT_TRUE(test::returnsDespiteFifo(fifo, [&] { word = sysfs::readWord(fifo); }));
  EXPECT_EQ(word, "");
}

TEST(SysfsTextTest, ReadsThisMachinesOwnFiles) {
  QUORVALE_REQUIRE(fs::exists("/proc/self/stat"), "/proc");
  const auto stat = sysfs::readLine("/proc/self/stat");
  ASSERT_TRUE(stat);
  EXPECT_EQ(sysfs::parseSigned(*stat), ::getpid());
  if (fs::exists("/sys/devices/system/cpu/online")) {
    const auto online = sysfs::readLine("/sys/devices/system/cpu/online");
    ASSERT_TRUE(online);
    EXPECT_FALSE(sysfs::parseCpuList(*online).empty());
  }
}

}  // namespace
}  // namespace quorvale
