#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "QuorvaleKit/devices/MacHealth.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr std::uint64_t GiB = 1ull << 30;

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// One thermal zone with its temperature and trip points (millidegrees).
void writeZone(const std::filesystem::path& sys, int index, long temp,
               const std::vector<std::pair<long, std::string>>& trips) {
  const auto zone = sys / "class" / "thermal" / ("thermal_zone" + std::to_string(index));
  writeText(zone / "temp", std::to_string(temp) + "\n");
  for (std::size_t i = 0; i < trips.size(); ++i) {
    writeText(zone / ("trip_point_" + std::to_string(i) + "_temp"), std::to_string(trips[i].first) + "\n");
    writeText(zone / ("trip_point_" + std::to_string(i) + "_type"), trips[i].second + "\n");
  }
}

class MacHealthProbeTest : public ::testing::Test {
 protected:
  MacHealthProbe probe() const {
    return MacHealthProbe(MacHealthSources{dir_ / "proc", dir_ / "sys", [] { return 7 * GiB; }});
  }
  test::TempDir dir_;
};

TEST_F(MacHealthProbeTest, ReadsMemorySwapPressureAndBootTime) {
  writeText(dir_ / "proc" / "meminfo",
            "MemTotal:       16777216 kB\nMemFree:         1000000 kB\nMemAvailable:    4194304 kB\n"
            "Buffers:          100 kB\nSwapTotal:       8388608 kB\nSwapFree:        6291456 kB\n");
  writeText(dir_ / "proc" / "pressure" / "memory",
            "some avg10=12.50 avg60=3.00 avg300=1.00 total=1\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=1\n");
  writeText(dir_ / "proc" / "stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 5\n");
  const auto reading = probe().read();
  EXPECT_EQ(reading.memoryTotal, 16 * GiB);
  EXPECT_EQ(reading.memoryUsed, 12 * GiB);
  EXPECT_EQ(reading.swapUsed, 2 * GiB);
  EXPECT_EQ(reading.pressure, SystemStatsPressure::warning);
  ASSERT_TRUE(reading.bootTime.has_value());
  EXPECT_DOUBLE_EQ(*reading.bootTime, 1700000000.0 - kReferenceDateUnixSeconds);
  EXPECT_EQ(reading.heat, MacHeat::normal);
}

TEST_F(MacHealthProbeTest, WithoutMemoryCountersTheTotalComesFromThePhysicalMemory) {
  writeText(dir_ / "proc" / "stat", "btime 0\n");
  const auto reading = probe().read();
  EXPECT_FALSE(reading.memoryUsed.has_value());
  EXPECT_EQ(reading.memoryTotal, 7 * GiB);
  EXPECT_EQ(reading.pressure, SystemStatsPressure::normal);
  EXPECT_EQ(reading.swapUsed, 0u);
  EXPECT_FALSE(reading.bootTime.has_value());
}

TEST(SystemStatsProbeTest, PressureFromStallAverages) {
  EXPECT_EQ(SystemStatsProbe::pressureFrom(""), SystemStatsPressure::normal);
  EXPECT_EQ(SystemStatsProbe::pressureFrom("some avg10=9.99 avg60=50\nfull avg10=9.99\n"), SystemStatsPressure::normal);
  EXPECT_EQ(SystemStatsProbe::pressureFrom("some avg10=10.00\nfull avg10=1\n"), SystemStatsPressure::warning);
  EXPECT_EQ(SystemStatsProbe::pressureFrom("some avg10=40\nfull avg10=10.00\n"), SystemStatsPressure::critical);
}

TEST_F(MacHealthProbeTest, HeatIsTheHottestZoneAgainstItsOwnTrips) {
  struct Case {
    long temp;
    MacHeat heat;
  };
  const std::vector<std::pair<long, std::string>> trips{
      {0, "active"}, {60000, "active"}, {85000, "passive"}, {95000, "hot"}, {105000, "critical"}};
  for (const Case& c : {Case{40000, MacHeat::normal}, Case{60000, MacHeat::fair}, Case{90000, MacHeat::serious},
                        Case{95000, MacHeat::critical}, Case{110000, MacHeat::critical}}) {
    std::filesystem::remove_all(dir_ / "sys");
    writeZone(dir_ / "sys", 0, 30000, {{50000, "critical"}});
    writeZone(dir_ / "sys", 1, c.temp, trips);
    EXPECT_EQ(probe().read().heat, c.heat) << c.temp;
  }
}

TEST(MacHealthTest, HeatAndLevels) {
  EXPECT_EQ(macHeatFromState(2), MacHeat::serious);
  EXPECT_EQ(macHeatFromState(7), MacHeat::normal);
  EXPECT_EQ(macHeatFromState(-1), MacHeat::normal);
  EXPECT_FALSE(macHeatFromRaw(4).has_value());
  EXPECT_EQ(title(MacHeat::fair), "Fair");
  EXPECT_EQ(level(MacHeat::fair), MacHealthLevel::calm);
  EXPECT_EQ(level(MacHeat::serious), MacHealthLevel::raised);
  EXPECT_EQ(level(MacHeat::critical), MacHealthLevel::high);
  EXPECT_FALSE(macHealthLevelFromRaw(3).has_value());
  EXPECT_EQ(macHealthLevelFromRaw(1), MacHealthLevel::raised);
  EXPECT_LT(MacHealthLevel::calm, MacHealthLevel::high);
}

TEST(MacHealthTextTest, SummaryTakesTheFirstRuleThatHolds) {
  using P = SystemStatsPressure;
  struct Case {
    MacHeat heat;
    P pressure;
    bool swapping;
    std::string headline;
    MacHealthLevel level;
  };
  for (const Case& c : {Case{MacHeat::critical, P::critical, true, "Very hot", MacHealthLevel::high},
                        Case{MacHeat::serious, P::critical, false, "Out of memory", MacHealthLevel::high},
                        Case{MacHeat::serious, P::warning, true, "Running hot", MacHealthLevel::raised},
                        Case{MacHeat::fair, P::warning, true, "Memory is tight", MacHealthLevel::raised},
                        Case{MacHeat::normal, P::normal, true, "Swapping a lot", MacHealthLevel::raised},
                        Case{MacHeat::fair, P::normal, false, "Running smoothly", MacHealthLevel::calm}}) {
    EXPECT_EQ(MacHealthText::summary(c.heat, c.pressure, c.swapping), std::make_pair(c.headline, c.level));
  }
  EXPECT_EQ(MacHealthText::pressure(P::warning), "Elevated");
  EXPECT_EQ(MacHealthText::pressureLevel(P::critical), MacHealthLevel::high);
}

TEST(MacHealthTextTest, SwapAndMemoryTexts) {
  EXPECT_FALSE(MacHealthText::isSwappingHeavily(100 * GiB, 0));
  EXPECT_FALSE(MacHealthText::isSwappingHeavily(8 * GiB - 1, 16 * GiB));
  EXPECT_TRUE(MacHealthText::isSwappingHeavily(8 * GiB, 16 * GiB));
  EXPECT_TRUE(MacHealthText::isSwappingHeavily(2, 5));  // half of 5 bytes is 2 in whole bytes
  EXPECT_EQ(MacHealthText::swap(0, "en_US"), "None");
  EXPECT_EQ(MacHealthText::swap(GiB / 2, "en_US"), "512.0 MB");
  const auto gib = [](double v) { return static_cast<std::uint64_t>(std::llround(v * static_cast<double>(GiB))); };
  EXPECT_EQ(MacHealthText::memory(gib(12.3), 16 * GiB, "en_US"), "12.3 of 16 GB");
  EXPECT_EQ(MacHealthText::memory(gib(99.94), gib(15.5), "en_US"), "99.9 of 16 GB");
  EXPECT_EQ(MacHealthText::memory(gib(99.95), gib(15.49), "en_US"), "100 of 15 GB");
  EXPECT_EQ(MacHealthText::memory(gib(1.5), 16 * GiB, "de_DE"), "1,5 of 16 GB");
}

TEST(MacHealthTextTest, UptimeAndBootMoment) {
  EXPECT_EQ(MacHealthText::uptime(59, "en_US"), "0m");
  EXPECT_EQ(MacHealthText::uptime(-5, "en_US"), "0m");
  EXPECT_EQ(MacHealthText::uptime(3 * 3600 + 5 * 60, "en_US"), "3h 5m");
  EXPECT_EQ(MacHealthText::uptime(2 * 3600, "en_US"), "2h");
  EXPECT_EQ(MacHealthText::uptime(86400, "en_US"), "1d");
  EXPECT_EQ(MacHealthText::uptime(2 * 86400 + 4 * 3600 + 59, "en_US"), "2d 4h");

  const auto calendar = CivilCalendar::gregorian("UTC", "en_US");
  ASSERT_TRUE(calendar.has_value());
  // 2024-03-05 14:07 UTC, a Tuesday.
  const TimePoint boot = 1709647620.0 - kReferenceDateUnixSeconds;
  EXPECT_EQ(MacHealthText::bootTime(boot, boot + 518399, *calendar), "Tue 2:07\u202fPM");
  EXPECT_EQ(MacHealthText::bootTime(boot, boot + 518400, *calendar), "Mar 5");
}

}  // namespace
}  // namespace quorvale
