#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QuorvaleKit/system/linux/SystemStatsProbe.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::writeFixture;

struct Tree {
  test::TempDir dir;
  SystemStatsRoots roots() const { return {dir.path() / "proc", dir.path() / "sys", dir.path()}; }
  // Per processor: user nice system idle (iowait irq softirq steal 0).
  void stat(const std::vector<std::array<std::uint64_t, 4>>& cpus) const {
    std::string text = "cpu  1 2 3 4 0 0 0 0 0 0\n";
    for (std::size_t i = 0; i < cpus.size(); ++i) {
      const auto& c = cpus[i];
      text += fmt::format("cpu{} {} {} {} {} 0 0 0 0 0 0\n", i, c[0], c[1], c[2], c[3]);
    }
    text += "intr 1 2 3\nctxt 99\n";
    writeFixture(dir.path() / "proc/stat", text);
  }
  // The files as a real kernel shows them: an interface that is up and linked has flags 0x1003 (up,
  // broadcast, multicast; the kernel keeps "running" out of sysfs), operstate "up" and carrier 1. Reading
  // carrier fails on an interface that is down: the file is left out then.
  struct If {
    std::string name;
    std::uint64_t rx, rxPackets, tx, txPackets;
    unsigned flags = 0x1003;
    std::string operstate = "up";
    std::optional<std::string> carrier = "1";
  };
  void net(const std::vector<If>& interfaces) const {
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier "
        "compressed\n";
    for (const auto& i : interfaces) {
      text += fmt::format("{:>6}: {} {} 0 0 0 0 0 0 {} {} 0 0 0 0 0 0\n", i.name, i.rx, i.rxPackets, i.tx, i.txPackets);
      const auto folder = dir.path() / "sys/class/net" / i.name;
      writeFixture(folder / "flags", fmt::format("0x{:x}\n", i.flags));
      writeFixture(folder / "operstate", i.operstate + "\n");
      std::filesystem::remove(folder / "carrier");
      if (i.carrier) writeFixture(folder / "carrier", *i.carrier + "\n");
    }
    writeFixture(dir.path() / "proc/net/dev", text);
  }
};

TEST(SystemStatsProbe, CpuNeedsARecentPreviousCall) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  t.stat({{100, 0, 100, 800}, {0, 0, 0, 1000}});
  EXPECT_EQ(probe.cpu(100), std::nullopt);  // first call only primes
  t.stat({{130, 10, 160, 900}, {0, 0, 0, 1200}});
  const auto cpu = probe.cpu(101);
  ASSERT_TRUE(cpu);
  // core 0: busy 30+10+60 = 100 of 200; core 1: idle
  ASSERT_EQ(cpu->cores.size(), 2u);
  EXPECT_DOUBLE_EQ(cpu->cores[0], 0.5);
  EXPECT_DOUBLE_EQ(cpu->cores[1], 0.0);
  EXPECT_DOUBLE_EQ(cpu->user, 40.0 / 400.0);
  EXPECT_DOUBLE_EQ(cpu->system, 60.0 / 400.0);
  EXPECT_DOUBLE_EQ(cpu->total, 100.0 / 400.0);

  t.stat({{140, 10, 160, 990}, {0, 0, 0, 1300}});
  EXPECT_EQ(probe.cpu(110), std::nullopt);  // nine seconds later: too old
  t.stat({{150, 10, 160, 1000}, {0, 0, 0, 1310}});
  EXPECT_TRUE(probe.cpu(111));
}

TEST(SystemStatsProbe, ProcessorCountChangeAndStillCounters) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  t.stat({{1, 1, 1, 1}});
  probe.cpu(1);
  t.stat({{2, 2, 2, 2}, {1, 1, 1, 1}});
  EXPECT_EQ(probe.cpu(2), std::nullopt);
  t.stat({{3, 2, 2, 3}, {1, 1, 1, 1}});
  const auto cpu = probe.cpu(3);
  ASSERT_TRUE(cpu);
  EXPECT_DOUBLE_EQ(cpu->cores[1], 0.0);
  EXPECT_EQ(probe.cpu(4), std::nullopt);  // nothing moved at all
}

TEST(SystemStatsProbe, CpuSharesRules) {
  using C = SystemStatsProbe::CounterSample;
  // A counter that wrapped gives its small forward step.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const auto wrapped = SystemStatsProbe::cpuShares({C{top - 4, 0, 0, 0}}, {C{5, 0, 10, 0}});
  ASSERT_TRUE(wrapped);
  EXPECT_DOUBLE_EQ(wrapped->cores[0], 10.0 / 20.0);
  // user + system may round above 1: the total stays 1.
  const auto busy = SystemStatsProbe::cpuShares({C{0, 0, 0, 0}}, {C{1, 2, 0, 0}});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->total, 1.0);
  EXPECT_EQ(SystemStatsProbe::cpuShares({}, {}), std::nullopt);
}

TEST(SystemStatsProbe, ShortProcessorLineGivesNoReading) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  writeFixture(t.dir.path() / "proc/stat", "cpu0 1 2\n");
  EXPECT_EQ(probe.cpu(1), std::nullopt);
  EXPECT_EQ(probe.cpu(2), std::nullopt);
}

TEST(SystemStatsProbe, NetworkCountsOnlyRunningEthernetAndWifi) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  // Each interface at its first and second look; only eth0, wlp2s0 and eth2 carry the machine's traffic.
  const auto look = [](std::uint64_t bytes, std::uint64_t packets, std::uint64_t up, std::uint64_t upPackets) {
    return std::vector<Tree::If>{
        {"lo", bytes * 9, packets, bytes * 9, packets, 0x9, "unknown"},
        {"eth0", bytes, packets, up, upPackets},
        {"wlp2s0", bytes / 5, packets, up / 5, upPackets},
        {"enp3s0", 9 * bytes, packets, 9 * bytes, packets, 0x1003, "down", "0"},           // cable out
        {"enp4s0", 9 * bytes, packets, 9 * bytes, packets, 0x1002, "down", std::nullopt},  // switched off
        {"wlan1", 9 * bytes, packets, 9 * bytes, packets, 0x1003, "dormant", "1"},         // still associating
        {"eth2", bytes / 10, packets, 0, 0, 0x1003, "unknown", "1"},  // a driver that keeps operstate unknown
        {"eth3", 9 * bytes, packets, 9 * bytes, packets, 0x1003, "unknown", "0"},
        {"tun0", 9 * bytes, packets, 9 * bytes, packets, 0x10d1, "unknown"},
        {"docker0", 9 * bytes, packets, 9 * bytes, packets},
        {"enx1", 9 * bytes, packets, 9 * bytes, packets, 0x1051 /*point-to-point*/, "up"},
    };
  };
  t.net(look(1000, 10, 500, 5));
  EXPECT_EQ(probe.network(10), std::nullopt);
  t.net(look(3000, 20, 1500, 15));
  const auto rate = probe.network(12);
  ASSERT_TRUE(rate);
  EXPECT_DOUBLE_EQ(rate->down, (2000.0 + 400.0 + 200.0) / 2.0);
  EXPECT_DOUBLE_EQ(rate->up, (1000.0 + 200.0) / 2.0);
}

TEST(SystemStatsProbe, NetworkWindowAndResetInterfaces) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  t.net({{"eth0", 0, 0, 0, 0}, {"wlan0", 5000, 50, 5000, 50}});
  probe.network(100);
  t.net({{"eth0", 100, 1, 0, 0}, {"wlan0", 5000, 50, 5000, 50}});
  EXPECT_EQ(probe.network(100.03), std::nullopt);  // too soon, but the counters are kept
  // wlan0 was reset (fewer packets): left out; eth0 counts over the last 0.97 s.
  t.net({{"eth0", 1070, 2, 0, 0}, {"wlan0", 10, 1, 10, 1}, {"eth1", 500, 5, 500, 5}});
  const auto rate = probe.network(101);
  ASSERT_TRUE(rate);
  EXPECT_NEAR(rate->down, 970.0 / 0.97, 1e-6);
  EXPECT_EQ(rate->up, 0.0);
  EXPECT_EQ(probe.network(109), std::nullopt);  // eight seconds on
}

// Throughput on this machine's own kernel: whenever an Ethernet or Wi-Fi interface is up here, two looks a
// moment apart give the bytes its counters moved between them, over the time given.
TEST(SystemStatsProbe, NetworkOnThisMachinesKernel) {
  namespace fs = std::filesystem;
  std::vector<fs::path> named, up;  // every Ethernet and Wi-Fi interface; those carrying traffic
  std::error_code ec;
  for (fs::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!name.starts_with("en") && !name.starts_with("eth") && !name.starts_with("wl")) continue;
    named.push_back(it->path());
    std::string state, flags;
    std::ifstream(it->path() / "operstate") >> state;
    std::ifstream(it->path() / "flags") >> flags;
    const unsigned bits = static_cast<unsigned>(std::stoul(flags.empty() ? "0" : flags, nullptr, 16));
    if (state == "up" && (bits & (0x1 | 0x8 | 0x10)) == 0x1) up.push_back(it->path());
  }
  if (up.empty()) GTEST_SKIP() << "no Ethernet or Wi-Fi interface is up on this machine";
  // Bytes received and sent over the interfaces, from the kernel's own counters.
  const auto counted = [](const std::vector<fs::path>& interfaces) {
    std::pair<double, double> sum{0, 0};
    for (const auto& interface : interfaces) {
      std::uint64_t received = 0, sent = 0;
      std::ifstream(interface / "statistics" / "rx_bytes") >> received;
      std::ifstream(interface / "statistics" / "tx_bytes") >> sent;
      sum.first += static_cast<double>(received);
      sum.second += static_cast<double>(sent);
    }
    return sum;
  };
  SystemStatsProbe probe;
  const auto outerBefore = counted(named);
  EXPECT_EQ(probe.network(100), std::nullopt);
  const auto innerBefore = counted(up);
  // Only what the machine carries anyway: a test sends nothing off this machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto innerAfter = counted(up);
  const auto rate = probe.network(100.25);
  const auto outerAfter = counted(named);
  ASSERT_TRUE(rate.has_value());
  // The probe's two looks fall between the test's outer ones and around its inner ones.
  EXPECT_GE(rate->down * 0.25, innerAfter.first - innerBefore.first);
  EXPECT_LE(rate->down * 0.25, outerAfter.first - outerBefore.first);
  EXPECT_GE(rate->up * 0.25, innerAfter.second - innerBefore.second);
  EXPECT_LE(rate->up * 0.25, outerAfter.second - outerBefore.second);
}

TEST(SystemStatsProbe, MemorySwapAndPressure) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  EXPECT_EQ(probe.memory(), std::nullopt);
  writeFixture(t.dir.path() / "proc/meminfo",
               "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    6000000 kB\n"
               "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
  auto m = probe.memory();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total, 16000000ull * 1024);
  EXPECT_EQ(m->used, 10000000ull * 1024);
  EXPECT_EQ(m->swapUsed, 500000ull * 1024);
  EXPECT_EQ(m->pressure, SystemStatsPressure::normal);  // no pressure file

  const std::vector<std::pair<std::string, SystemStatsPressure>> cases{
      {"some avg10=2.00 avg60=1 avg300=0 total=5\nfull avg10=0.00 avg60=0 avg300=0 total=1\n",
       SystemStatsPressure::normal},
      {"some avg10=25.50 avg60=1 avg300=0 total=5\nfull avg10=3.00 avg60=0 avg300=0 total=1\n",
       SystemStatsPressure::warning},
      {"some avg10=60.00 avg60=1 avg300=0 total=5\nfull avg10=12.00 avg60=0 avg300=0 total=1\n",
       SystemStatsPressure::critical},
  };
  for (const auto& [text, pressure] : cases) {
    writeFixture(t.dir.path() / "proc/pressure/memory", text);
    EXPECT_EQ(probe.memory()->pressure, pressure) << text;
  }
  // An older kernel without MemAvailable; no swap lines at all.
  writeFixture(t.dir.path() / "proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n");
  m = probe.memory();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->used, 600ull * 1024);
  EXPECT_EQ(m->swapUsed, 0u);
}

TEST(SystemStatsProbe, GraphicsBusyIsTheLargestDeviceShare) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  EXPECT_EQ(probe.gpu(), std::nullopt);
  const auto drm = t.dir.path() / "sys/class/drm";
  writeFixture(drm / "card0/device/gpu_busy_percent", "30\n");
  EXPECT_EQ(probe.gpu(), std::nullopt);  // the empty look-up is kept until a reset
  probe.reset();
  writeFixture(drm / "card1/device/gpu_busy_percent", "70\n");
  writeFixture(drm / "card1-DP-1/status", "connected\n");
  EXPECT_DOUBLE_EQ(*probe.gpu(), 0.7);
  writeFixture(drm / "card1/device/gpu_busy_percent", "150\n");
  EXPECT_DOUBLE_EQ(*probe.gpu(), 1.0);
  writeFixture(drm / "card0/device/gpu_busy_percent", "-5\n");
  writeFixture(drm / "card1/device/gpu_busy_percent", "-5\n");
  EXPECT_DOUBLE_EQ(*probe.gpu(), 0.0);
}

TEST(SystemStatsProbe, DiskOfTheStartupVolume) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  const auto disk = probe.disk();
  ASSERT_TRUE(disk);
  EXPECT_GT(disk->total, 0);
  EXPECT_GE(disk->free, 0);
  EXPECT_LE(disk->free, disk->total);
  SystemStatsProbe nowhere({t.dir.path(), t.dir.path(), t.dir.path() / "missing"});
  EXPECT_EQ(nowhere.disk(), std::nullopt);
  EXPECT_EQ(SystemStatsProbe::clampDisk(150, 100), (SystemStatsProbe::Disk{100, 100}));
  EXPECT_EQ(SystemStatsProbe::clampDisk(-3, 100), (SystemStatsProbe::Disk{0, 100}));
}

TEST(SystemStatsProbe, CoreKindsOfHybridProcessors) {
  Tree t;
  EXPECT_TRUE(SystemStatsProbe::readCoreKinds(t.dir.path() / "sys").empty());
  writeFixture(t.dir.path() / "sys/devices/cpu_atom/cpus", "0-1\n");
  writeFixture(t.dir.path() / "sys/devices/cpu_core/cpus", "3\n");
  using K = SystemStatsCoreKind;
  EXPECT_EQ(SystemStatsProbe::readCoreKinds(t.dir.path() / "sys"),
            (std::vector<K>{K::efficiency, K::efficiency, K::unknown, K::performance}));
  const auto [efficiency, performance] = SystemStatsProbe::coreCounts();
  EXPECT_GE(efficiency, 0);
  EXPECT_GE(performance, 0);
}

TEST(SystemStatsProbe, ResetForgetsPreviousCounters) {
  Tree t;
  SystemStatsProbe probe(t.roots());
  t.stat({{1, 0, 1, 1}});
  t.net({{"eth0", 0, 0, 0, 0}});
  probe.cpu(1);
  probe.network(1);
  probe.reset();
  t.stat({{2, 0, 2, 2}});
  t.net({{"eth0", 10, 1, 0, 0}});
  EXPECT_EQ(probe.cpu(2), std::nullopt);
  EXPECT_EQ(probe.network(2), std::nullopt);
}

}  // namespace
}  // namespace quorvale
