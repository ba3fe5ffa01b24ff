#include <gtest/gtest.h>

#include <cmath>

#include "QuorvaleKit/system/SystemStats.h"

namespace quorvale {
namespace {

SystemStatsReading readingWith(double cpu) {
  SystemStatsReading r;
  r.cpu = cpu;
  r.memoryUsed = 50;
  r.memoryTotal = 100;
  r.gpu = 0.25;
  r.down = 10;
  r.up = 20;
  return r;
}

TEST(SystemStatsHistory, CapacityIsAtLeastTwo) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases{{0, 2}, {1, 2}, {2, 2}, {-4, 2}, {3, 3}, {90, 90}};
  for (auto [asked, got] : cases) EXPECT_EQ(SystemStatsHistory(asked).capacity(), got) << asked;
  EXPECT_EQ(SystemStatsHistory().capacity(), 60);
}

TEST(SystemStatsHistory, KeepsTheNewestEntriesUpToCapacity) {
  SystemStatsHistory h(60);
  for (int i = 0; i < 61; ++i) h.append(readingWith(i / 100.0), SystemStatsParts::all);
  for (const auto* s : {&h.cpu, &h.memory, &h.gpu, &h.down, &h.up}) EXPECT_EQ(s->size(), 60u);
  EXPECT_EQ(h.cpu.front(), 0.01);
  EXPECT_EQ(h.cpu.back(), 0.60);
  EXPECT_EQ(h.memory.back(), 0.5);
  EXPECT_EQ(h.up.back(), 20);
}

TEST(SystemStatsHistory, PartsNotReadAreGaps) {
  SystemStatsHistory h(5);
  h.append(readingWith(0.3), SystemStatsParts::cpu);
  EXPECT_EQ(h.cpu, SystemStatsHistory::Series{0.3});
  for (const auto* s : {&h.memory, &h.gpu, &h.down, &h.up}) EXPECT_EQ(*s, SystemStatsHistory::Series{std::nullopt});

  SystemStatsReading noMemory = readingWith(0.1);
  noMemory.memoryUsed.reset();
  h.append(noMemory, SystemStatsParts::all);
  EXPECT_EQ(h.memory.back(), std::nullopt);
  EXPECT_EQ(h.gpu.back(), 0.25);
}

TEST(SystemStatsHistory, GapsForMissedSamples) {
  SystemStatsHistory h(60);
  h.append(readingWith(0.5), SystemStatsParts::all);
  const auto before = h;
  h.appendGaps(0);
  h.appendGaps(-3);
  EXPECT_EQ(h, before);

  h.appendGaps(59);
  EXPECT_EQ(h.cpu.size(), 60u);
  EXPECT_EQ(h.cpu.front(), 0.5);
  EXPECT_EQ(h.up.back(), std::nullopt);
  h.appendGaps(1);  // the oldest value falls out
  EXPECT_EQ(h.cpu.size(), 60u);
  EXPECT_EQ(h.cpu.front(), std::nullopt);

  h.append(readingWith(0.5), SystemStatsParts::all);
  h.appendGaps(60);
  EXPECT_EQ(h, SystemStatsHistory(60));
  EXPECT_TRUE(h.cpu.empty() && h.down.empty());
}

TEST(SystemStatsReading, DerivedFractions) {
  SystemStatsReading r;
  EXPECT_EQ(r.memoryFraction(), std::nullopt);
  r.memoryTotal = 0;
  r.memoryUsed = 5;
  EXPECT_EQ(r.memoryFraction(), 5.0);
  r.memoryTotal = 20;
  EXPECT_EQ(r.memoryFraction(), 0.25);

  EXPECT_EQ(r.diskUsedFraction(), std::nullopt);
  r.diskFree = 25;
  EXPECT_EQ(r.diskUsedFraction(), std::nullopt);
  r.diskTotal = 0;
  EXPECT_EQ(r.diskUsedFraction(), std::nullopt);
  r.diskTotal = 100;
  EXPECT_EQ(r.diskUsedFraction(), 0.75);
  r.diskFree.reset();
  EXPECT_EQ(r.diskUsedFraction(), std::nullopt);
}

TEST(SystemStatsReading, EmptyReadingHoldsPhysicalMemoryAndNaNNeverEquals) {
  SystemStatsReading r;
  EXPECT_GT(r.memoryTotal, 0u);
  EXPECT_EQ(r.memoryTotal, physicalMemorySize());
  SystemStatsReading a, b;
  EXPECT_EQ(a, b);
  a.cpu = std::nan("");
  b.cpu = std::nan("");
  EXPECT_NE(a, b);
  b.cpu.reset();
  EXPECT_NE(a, b);
  a.cpu.reset();
  a.cores = {0.5};
  EXPECT_NE(a, b);
}

TEST(SystemStatsPressure, FromLevelAndText) {
  const std::vector<std::pair<int, SystemStatsPressure>> cases{
      {-1, SystemStatsPressure::normal},  {0, SystemStatsPressure::normal},  {1, SystemStatsPressure::normal},
      {2, SystemStatsPressure::warning},  {3, SystemStatsPressure::warning}, {4, SystemStatsPressure::critical},
      {5, SystemStatsPressure::critical},
  };
  for (auto [level, pressure] : cases) EXPECT_EQ(systemStatsPressure(level), pressure) << level;
  EXPECT_EQ(systemStatsPressure("warning"), SystemStatsPressure::warning);
  EXPECT_EQ(systemStatsPressure("Warning"), std::nullopt);
  EXPECT_EQ(rawValue(SystemStatsPressure::critical), "critical");
}

TEST(SystemStatsParts, SetOperations) {
  const SystemStatsParts cg{SystemStatsParts::cpu, SystemStatsParts::gpu};
  EXPECT_EQ(cg.rawValue(), 9);
  EXPECT_EQ(SystemStatsParts{}.rawValue(), 0);
  EXPECT_TRUE(SystemStatsParts{}.isEmpty());
  for (auto p : {SystemStatsParts::cpu, SystemStatsParts::memory, SystemStatsParts::network, SystemStatsParts::gpu,
                 SystemStatsParts::disk}) {
    EXPECT_TRUE(SystemStatsParts::all.contains(p));
  }
  EXPECT_TRUE(SystemStatsParts::all.contains(cg));
  EXPECT_FALSE(cg.contains(SystemStatsParts::all));
  EXPECT_EQ(cg.subtracting(SystemStatsParts::cpu), SystemStatsParts::gpu);
  EXPECT_EQ((cg ^ SystemStatsParts::gpu), SystemStatsParts::cpu);
  EXPECT_EQ((cg & SystemStatsParts::gpu), SystemStatsParts::gpu);
  EXPECT_FALSE(cg.contains(SystemStatsParts::memory));
}

}  // namespace
}  // namespace quorvale
