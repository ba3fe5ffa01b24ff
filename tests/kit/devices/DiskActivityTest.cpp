#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "QuorvaleKit/devices/DiskActivity.h"
#include "QuorvaleKit/power/SysfsText.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

struct Disk {
  unsigned major, minor;
  std::string name;
  std::uint64_t sectorsRead, sectorsWritten;
};

class DiskActivityProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "proc");
    // Whole physical disks have a device behind them; partitions, loops and mapper devices do not count.
    for (const char* disk : {"sda", "nvme0n1"})
      std::filesystem::create_directories(dir_ / "sys" / "block" / disk / "device");
    for (const char* virt : {"loop0", "dm-0"}) std::filesystem::create_directories(dir_ / "sys" / "block" / virt);
  }
  void write(const std::vector<Disk>& disks) {
    std::ofstream out(dir_ / "proc" / "diskstats");
    for (const auto& d : disks) {
      out << "   " << d.major << "       " << d.minor << " " << d.name << " 10 0 " << d.sectorsRead << " 5 20 0 "
          << d.sectorsWritten << " 7 0 12 30 0 0 0 0 0 0\n";
    }
  }
  DiskActivityProbe probe() const { return DiskActivityProbe(dir_ / "proc", dir_ / "sys"); }
  test::TempDir dir_;
};

TEST_F(DiskActivityProbeTest, CountsWholePhysicalDisksOnly) {
  write({{8, 0, "sda", 100, 200},
         {8, 1, "sda1", 90, 190},
         {7, 0, "loop0", 1000, 0},
         {253, 0, "dm-0", 5, 5},
         {259, 0, "nvme0n1", 4, 8}});
  const auto totals = probe().totals();
  EXPECT_EQ(totals,
            (DiskActivityTotals{{(8ull << 32) | 0, {100 * 512, 200 * 512}}, {(259ull << 32) | 0, {4 * 512, 8 * 512}}}));
}

TEST_F(DiskActivityProbeTest, TheDiskTableIsNeverWaitedOnNorReadBeyondItsCap) {
  test::expectOutsideFilesRefused(
      {{"the disk counters", dir_ / "proc" / "diskstats", [&] { return !probe().totals().empty(); },
        "   8       0 sda 10 0 100 5 20 0 200 7 0 12 30 0 0 0 0 0 0\n", sysfs::kLargestText}});
}

TEST_F(DiskActivityProbeTest, RatesBetweenSamples) {
  auto p = probe();
  write({{8, 0, "sda", 0, 0}});
  EXPECT_FALSE(p.sample(10).has_value());  // the first sample only primes
  // 2,000,000 bytes read and 500,000 written in a second.
  write({{8, 0, "sda", 2'000'000 / 512, 500'000 / 512}});
  auto rates = p.sample(11);
  ASSERT_TRUE(rates.has_value());
  EXPECT_NEAR(rates->first, 1'999'872, 1);  // whole sectors
  EXPECT_NEAR(rates->second, 499'712, 1);

  // A gap of 8 s primes again; a sample after it measures.
  EXPECT_FALSE(p.sample(19).has_value());
  EXPECT_TRUE(p.sample(20).has_value());

  // Too close together to measure, then just far enough.
  EXPECT_FALSE(p.sample(20.04).has_value());
  EXPECT_TRUE(p.sample(20.11).has_value());

  // Time going backwards measures nothing.
  EXPECT_FALSE(p.sample(19).has_value());

  p.reset();
  EXPECT_FALSE(p.sample(19.5).has_value());
}

TEST_F(DiskActivityProbeTest, NoDisksLeavesTheProbeUnprimed) {
  auto p = probe();
  std::filesystem::remove(dir_ / "proc" / "diskstats");
  EXPECT_FALSE(p.sample(1).has_value());
  write({{8, 0, "sda", 0, 0}});
  EXPECT_FALSE(p.sample(2).has_value());
  EXPECT_TRUE(p.sample(3).has_value());
}

TEST(DiskActivityRatesTest, AttachedDetachedAndResetCountersAddNothing) {
  const DiskActivityTotals before{{1, {1000, 1000}}, {2, {5000, 5000}}, {3, {100, 100}}};
  const DiskActivityTotals after{{1, {3000, 1500}}, {2, {4000, 9000}}, {4, {99999, 99999}}};
  const auto rates = DiskActivityRates::rates(before, after, 2);
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, (DiskActivityRatePair{1000, 250}));
  EXPECT_EQ(DiskActivityRates::rates({}, {}, 1), (DiskActivityRatePair{0, 0}));
  EXPECT_FALSE(DiskActivityRates::rates(before, after, 0.05).has_value());
  EXPECT_TRUE(DiskActivityRates::rates(before, after, 0.06).has_value());
}

TEST(DiskActivityRatesTest, Busy) {
  EXPECT_TRUE(DiskActivityRates::isBusy(300'000, 200'000));
  EXPECT_FALSE(DiskActivityRates::isBusy(300'000, 199'999.9));
}

TEST(DiskActivityHistoryTest, KeepsTheNewestUpToItsCapacity) {
  DiskActivityHistory h(3);
  for (double v : {1.0, 2.0, 3.0, 4.0}) h.append(v, std::nullopt);
  EXPECT_EQ(h.read, (std::vector<std::optional<double>>{2, 3, 4}));
  EXPECT_EQ(h.write, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(DiskActivityHistory(0).capacity, 2);
  EXPECT_EQ(DiskActivityHistory(1).capacity, 2);

  DiskActivityHistory five(5);
  five.append(1, 1);
  five.skip(2);
  EXPECT_EQ(five.read, (std::vector<std::optional<double>>{1, std::nullopt, std::nullopt}));
  EXPECT_EQ(five.write.size(), 3u);
  five.skip(0);
  five.skip(-1);
  EXPECT_EQ(five.read.size(), 3u);
  five.skip(5);
  EXPECT_TRUE(five.read.empty());
  EXPECT_TRUE(five.write.empty());
}

TEST(DiskActivityScaleTest, TopIsTheLargestFiniteValueOrTheFloor) {
  EXPECT_EQ(DiskActivityScale::top({}), 1'000'000);
  EXPECT_EQ(DiskActivityScale::top({{std::nullopt}, {std::nullopt}}), 1'000'000);
  EXPECT_EQ(DiskActivityScale::top({{5, 999'999}}), 1'000'000);
  EXPECT_EQ(DiskActivityScale::top({{1, std::nullopt}, {3'500'000}}), 3'500'000);
  EXPECT_EQ(DiskActivityScale::top({{std::numeric_limits<double>::infinity(), 2'000'000}}), 2'000'000);
}

}  // namespace
}  // namespace quorvale
