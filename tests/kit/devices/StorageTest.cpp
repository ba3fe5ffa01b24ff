#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "QuorvaleKit/devices/Storage.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/linux/SysfsText.h"
#include "tests/kit/devices/WatchToken.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(StartupDiskSpaceTest, KeepsItsInvariants) {
  EXPECT_EQ(StartupDiskSpace::make("d", 150, 100), (StartupDiskSpace{"d", 100, 100, 100}));
  EXPECT_EQ(StartupDiskSpace::make("d", -5, 100), (StartupDiskSpace{"d", 0, 100, 0}));
  EXPECT_EQ(StartupDiskSpace::make("d", 50, 100, 80), (StartupDiskSpace{"d", 50, 100, 50}));
  EXPECT_EQ(StartupDiskSpace::make("d", 50, 100, -1), (StartupDiskSpace{"d", 50, 100, 0}));
  EXPECT_EQ(StartupDiskSpace::make("d", 50, -100), (StartupDiskSpace{"d", 0, 0, 0}));
  EXPECT_EQ(StartupDiskSpace::make("d", 50, 100, 30).reclaimable(), 20);
  EXPECT_EQ(StartupDiskSpace::make("d", 50, 100, 50).reclaimable(), 0);
}

TEST(StartupDiskSpaceTest, LevelsAndFractions) {
  struct Case {
    std::int64_t free;
    StorageLevel level;
  };
  for (const Case& c :
       {Case{4, StorageLevel::full}, Case{5, StorageLevel::nearlyFull}, Case{10, StorageLevel::nearlyFull},
        Case{15, StorageLevel::roomy}, Case{100, StorageLevel::roomy}}) {
    const auto space = StartupDiskSpace::make("d", c.free, 100);
    EXPECT_EQ(space.level(), c.level) << c.free;
    EXPECT_EQ(storageLevel(space.usedFraction()), c.level) << c.free;
  }
  const auto empty = StartupDiskSpace::make("d", 0, 0);
  EXPECT_EQ(empty.level(), StorageLevel::roomy);
  EXPECT_EQ(empty.usedFraction(), 0);
  EXPECT_EQ(storageLevel(std::nan("")), StorageLevel::roomy);
  EXPECT_EQ(storageLevel(0.95), StorageLevel::nearlyFull);
  EXPECT_EQ(storageLevel(0.85), StorageLevel::roomy);
}

TEST(StorageTest, LowSpaceAndSizeText) {
  EXPECT_FALSE(isLowOnSpace(0, 0));
  EXPECT_FALSE(isLowOnSpace(100, 1000));
  EXPECT_TRUE(isLowOnSpace(99, 1000));
  EXPECT_EQ(StorageSizeText::text(-5), StorageSizeText::text(0));
  EXPECT_EQ(StorageSizeText::text(0), "Zero KB");
  EXPECT_EQ(StorageSizeText::text(999), "999 bytes");
  EXPECT_EQ(StorageSizeText::text(1000), "1 KB");
  EXPECT_EQ(StorageSizeText::text(500'000'000'000), "500.0 GB");
  EXPECT_EQ(StorageSizeText::text(1'250'000'000'000), "1.3 TB");
}

TEST(StartupDiskSpaceTest, ReadsTheRootVolume) {
  std::filesystem::path asked;
  auto query = [&](std::optional<VolumeCapacities> answer) {
    return [&asked, answer](const std::filesystem::path& p) {
      asked = p;
      return answer;
    };
  };
  auto name = [] { return std::optional<std::string>("System"); };
  EXPECT_FALSE(StartupDiskSpace::read(query(std::nullopt), name).has_value());
  EXPECT_FALSE(StartupDiskSpace::read(query(VolumeCapacities{100, 100, 0}), name).has_value());
  EXPECT_FALSE(StartupDiskSpace::read(query(VolumeCapacities{100, 100, std::nullopt}), name).has_value());
  EXPECT_FALSE(StartupDiskSpace::read(query(VolumeCapacities{std::nullopt, std::nullopt, 100}), name).has_value());
  EXPECT_EQ(StartupDiskSpace::read(query(VolumeCapacities{std::nullopt, 40, 100}), name),
            (StartupDiskSpace{"System", 40, 100, 40}));
  EXPECT_EQ(StartupDiskSpace::read(query(VolumeCapacities{60, 80, 100}), [] { return std::optional<std::string>(); }),
            (StartupDiskSpace{"Startup Disk", 60, 100, 60}));
  EXPECT_EQ(asked, "/");

  // The real root answers with a size.
  const auto real = StartupDiskSpace::read();
  ASSERT_TRUE(real.has_value());
  EXPECT_GT(real->total, 0);
  EXPECT_LE(real->free, real->total);
}

// A machine's mount table, block devices and label links, written by the test.
class MountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(sources_.byLabel);
    std::filesystem::create_directories(sources_.sysBlock);
    disk("pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme0n1", {"nvme0n1p1", "nvme0n1p2"}, false);
    disk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/target0:0:0/0:0:0:0", "sda", {"sda1"}, false);
    disk("pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host1/target1:0:0/1:0:0:0", "sdb", {"sdb1"}, true);
    disk("pci0000:00/0000:00:17.0/ata2/host2/target2:0:0/2:0:0:0", "sdc", {"sdc1"}, false);
    disk("pci0000:00/0000:00:17.0/ata3/host3/target3:0:0/3:0:0:0", "sr0", {}, true);
    disk("pci0000:00/0000:00:14.3/mmc_host/mmc0/mmc0:0001", "mmcblk0", {"mmcblk0p1"}, true);
    disk("virtual", "loop3", {}, false);
    label("Startup\\x20Disk", "nvme0n1p2");
    label("Backup", "sda1");
    label("disk 2", "sdb1");
    label("Disk 10", "mmcblk0p1");
    std::ofstream(sources_.mountinfo) << "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                                         "23 22 0:5 / /proc rw shared:2 - proc proc rw\n"
                                         "24 22 259:1 / /boot/efi rw shared:3 - vfat /dev/nvme0n1p1 rw\n"
                                         "40 22 8:1 / /media/me/Backup rw,nosuid shared:10 - exfat /dev/sda1 rw\n"
                                         "41 22 8:17 / /media/me/disk\\0402 rw,nosuid shared:11 - vfat /dev/sdb1 rw\n"
                                         "42 22 8:33 / /data rw shared:12 - ext4 /dev/sdc1 rw\n"
                                         "43 22 11:0 / /media/me/CDROM ro shared:13 - iso9660 /dev/sr0 ro\n"
                                         "44 22 179:1 / /media/me/Disk\\04010 rw shared:14 - exfat /dev/mmcblk0p1 rw\n"
                                         "45 22 7:3 / /snap/core/1 ro shared:15 - squashfs /dev/loop3 ro\n"
                                         "46 22 8:1 / /media/me/hidden rw shared:16 - exfat /dev/sda1 rw,x-gvfs-hide\n";
  }

  void disk(const std::string& place, const std::string& name, const std::vector<std::string>& parts, bool removable) {
    const auto dir = root_.path() / "sys" / "devices" / place / "block" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "removable") << (removable ? "1\n" : "0\n");
    std::filesystem::create_symlink(dir, sources_.sysBlock / name);
    for (const auto& part : parts) {
      std::filesystem::create_directories(dir / part);
      std::ofstream(dir / part / "partition") << "1\n";
      std::filesystem::create_symlink(dir / part, sources_.sysBlock / part);
    }
  }
  void label(const std::string& name, const std::string& node) {
    std::filesystem::create_symlink("../../" + node, sources_.byLabel / name);
  }

  test::TempDir root_;
  MountSources sources_{root_ / "mountinfo", root_ / "sys-class-block", root_ / "by-label"};
};

TEST_F(MountFixture, VolumesWithTheirFacts) {
  const auto volumes = mountedVolumes(sources_);
  ASSERT_EQ(volumes.size(), 9u);  // every block-device mount, none of the pseudo file systems
  EXPECT_EQ(volumes[0].mountPoint, "/");
  EXPECT_TRUE(volumes[0].rootFileSystem);
  EXPECT_EQ(volumes[0].label, "Startup Disk");
  EXPECT_EQ(volumes[0].internal, true);
  EXPECT_EQ(volumes[3].mountPoint, "/media/me/disk 2");
  EXPECT_EQ(volumes[3].device, "/dev/sdb1");
  EXPECT_EQ(volumes[3].internal, false);
  EXPECT_TRUE(volumes[3].removable);
  EXPECT_TRUE(volumes[5].ejectable);
  EXPECT_FALSE(volumes[7].internal.has_value());  // a loop device says nothing of where it is
  EXPECT_TRUE(volumes[8].hidden);
  EXPECT_EQ(rootVolumeLabel(sources_.mountinfo, sources_.byLabel), "Startup Disk");
}

// The layouts real kernels give: a memory card in a laptop's built-in reader hangs off PCI and its disk is not
// marked removable, but the card says "SD" (built-in storage says "MMC"); an unlocked LUKS stick is a mapped
// device (dm-N, named in dm/name) whose slave is the stick's partition on USB; LVM inside LUKS inside a stick
// is two maps deep; an encrypted internal disk stays inside.
TEST_F(MountFixture, TheMountTableIsNeverWaitedOnNorReadBeyondItsCap) {
  test::expectOutsideFilesRefused(
      {{"the mount table", sources_.mountinfo, [&] { return !mountedVolumes(sources_).empty(); },
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n", sysfs::kLargestText}});
}

TEST_F(MountFixture, CardsInBuiltInReadersAndUnlockedSticksAreExternal) {
  namespace fs = std::filesystem;
  const auto sys = root_.path() / "sys" / "devices";
  const auto card = [&](const std::string& place, const std::string& name, const std::string& type) {
    disk(place, name, {name + "p1"}, false);
    std::ofstream(sys / place / "type") << type << "\n";
    fs::create_directory_symlink("../..", sys / place / "block" / name / "device");
  };
  card("pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc1/mmc1:aaaa", "mmcblk1", "SD");
  card("platform/fe330000.mmc/mmc_host/mmc2/mmc2:0001", "mmcblk2", "MMC");
  disk("pci0000:00/0000:00:14.0/usb3/3-1/3-1:1.0/host5/target5:0:0/5:0:0:0", "sdd", {"sdd1"}, false);
  disk("pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host6/target6:0:0/6:0:0:0", "sde", {"sde1"}, true);
  disk("pci0000:00/0000:00:1d.0/nvme/nvme1", "nvme1n1", {"nvme1n1p3"}, false);
  const auto mapped = [&](const std::string& name, const std::string& mapperName,
                          const std::vector<std::string>& slaves) {
    const auto dir = sys / "virtual" / "block" / name;
    fs::create_directories(dir / "dm");
    fs::create_directories(dir / "slaves");
    std::ofstream(dir / "dm" / "name") << mapperName << "\n";
    std::ofstream(dir / "removable") << "0\n";
    for (const auto& slave : slaves)
      fs::create_directory_symlink(fs::canonical(sources_.sysBlock / slave), dir / "slaves" / slave);
    fs::create_directory_symlink(dir, sources_.sysBlock / name);
  };
  mapped("dm-0", "luks-0c3a", {"sdd1"});
  mapped("dm-1", "luks-77ee", {"sde1"});
  mapped("dm-2", "stick-data", {"dm-1"});
  mapped("dm-3", "luks-home", {"nvme1n1p3"});
  std::ofstream(sources_.mountinfo) << "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                                       "50 22 179:9 / /media/me/CARD rw shared:20 - exfat /dev/mmcblk1p1 rw\n"
                                       "51 22 179:17 / /media/me/emmc rw shared:21 - ext4 /dev/mmcblk2p1 rw\n"
                                       "52 22 254:0 / /media/me/Secret rw shared:22 - ext4 /dev/mapper/luks-0c3a rw\n"
                                       "53 22 254:2 / /media/me/Data rw shared:23 - ext4 /dev/mapper/stick-data rw\n"
                                       "54 22 254:3 / /media/me/Home rw shared:24 - ext4 /dev/mapper/luks-home rw\n"
                                       "55 22 254:0 / /media/me/Node rw shared:25 - ext4 /dev/dm-0 rw\n";
  const auto volumes = mountedVolumes(sources_);
  ASSERT_EQ(volumes.size(), 7u);
  struct Case {
    std::size_t index;
    std::optional<bool> internal;
    bool removable;
  };
  for (const auto& c : {Case{1, false, true}, Case{2, true, false}, Case{3, false, false}, Case{4, false, true},
                        Case{5, true, false}, Case{6, false, false}}) {
    EXPECT_EQ(volumes[c.index].internal, c.internal) << volumes[c.index].mountPoint;
    EXPECT_EQ(volumes[c.index].removable, c.removable) << volumes[c.index].mountPoint;
  }
  std::vector<std::string> names;
  for (const auto& d : ExternalDrivesMonitor::scan(sources_, [](const fs::path&) { return std::nullopt; }))
    names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CARD", "Data", "Node", "Secret"}));
}

TEST_F(MountFixture, ExternalDrivesAreSortedByNameAsPeopleRead) {
  std::vector<std::filesystem::path> asked;
  const auto drives = ExternalDrivesMonitor::scan(sources_, [&](const std::filesystem::path& p) {
    asked.push_back(p);
    if (p == "/media/me/Backup") return std::optional<VolumeCapacities>(VolumeCapacities{std::nullopt, 50, 100});
    if (p == "/media/me/CDROM") return std::optional<VolumeCapacities>(VolumeCapacities{0, 0, 700});
    if (p == "/media/me/disk 2") return std::optional<VolumeCapacities>(VolumeCapacities{500, 500, 200});
    return std::optional<VolumeCapacities>();
  });
  std::vector<std::string> names;
  for (const auto& d : drives) names.push_back(d.name);
  // The internal SATA data disk and the startup, boot and snap volumes are not drives to eject.
  EXPECT_EQ(names, (std::vector<std::string>{"Backup", "CDROM", "disk 2", "Disk 10"}));
  EXPECT_EQ(drives[0], ExternalDrive::make("/media/me/Backup", "Backup", 50, 100, "/dev/sda1"));
  EXPECT_EQ(drives[2].free, 200);  // clamped to the total
  EXPECT_EQ(drives[3].free, 0);    // no capacities at all
  EXPECT_EQ(drives[3].total, 0);
  EXPECT_FALSE(drives[3].isLow());
  EXPECT_EQ(drives[3].usedFraction(), 0);
  EXPECT_TRUE(drives[1].isLow());
  EXPECT_DOUBLE_EQ(drives[0].usedFraction(), 0.5);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), std::filesystem::path("/")), 0);
}

TEST(RootVolumeLabelTest, AMappedVolumeIsKnownByItsKernelNode) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "dev" / "mapper");
  std::filesystem::create_directories(dir / "by-label");
  std::ofstream(dir / "dev" / "dm-0") << "";
  std::filesystem::create_symlink("../dm-0", dir / "dev" / "mapper" / "vg-root");
  std::filesystem::create_symlink("../../dm-0", dir / "by-label" / "My\\x20System");
  EXPECT_EQ(volumeLabel((dir / "dev" / "mapper" / "vg-root").string(), dir / "by-label"), "My System");
  EXPECT_EQ(volumeLabel((dir / "dev" / "dm-0").string(), dir / "by-label"), "My System");
  EXPECT_FALSE(volumeLabel((dir / "dev" / "mapper" / "other").string(), dir / "by-label").has_value());
}

TEST(ExternalDriveTest, WhichVolumesCount) {
  const VolumeCapacities none{};
  auto volume = [](std::optional<bool> internal, bool ejectable, bool removable) {
    MountedVolume v;
    v.mountPoint = "/media/me/Untitled";
    v.device = "/dev/sdz1";
    v.internal = internal;
    v.ejectable = ejectable;
    v.removable = removable;
    return v;
  };
  EXPECT_TRUE(ExternalDrive::from(volume(false, false, false), none).has_value());
  EXPECT_TRUE(ExternalDrive::from(volume(true, true, false), none).has_value());
  EXPECT_TRUE(ExternalDrive::from(volume(true, false, true), none).has_value());
  EXPECT_FALSE(ExternalDrive::from(volume(true, false, false), none).has_value());
  EXPECT_FALSE(ExternalDrive::from(volume(std::nullopt, false, false), none).has_value());
  EXPECT_TRUE(ExternalDrive::from(volume(std::nullopt, false, true), none).has_value());
  auto root = volume(false, false, false);
  root.rootFileSystem = true;
  EXPECT_FALSE(ExternalDrive::from(root, none).has_value());
  // No label: the mount point's last component names it.
  EXPECT_EQ(ExternalDrive::from(volume(false, false, false), none)->name, "Untitled");
}

TEST(MountFieldTest, Unescapes) {
  EXPECT_EQ(unescapeMountField("/media/a\\040b\\011c\\134d"), "/media/a b\tc\\d");
  EXPECT_EQ(unescapeMountField("My\\x20Disk"), "My Disk");
  EXPECT_EQ(unescapeMountField("trailing\\04"), "trailing\\04");
  EXPECT_EQ(unescapeMountField("\\999"), "\\999");
}

class StartupDiskMonitorTest : public ::testing::Test {
 protected:
  StartupDiskMonitorTest() : activity_(source_, loop_) {}
  StartupDiskMonitor::Services services() {
    return {[this] {
      std::unique_lock lock(mutex_);
      ++reads_;
      opened_.wait(lock, [this] { return !held_; });
      return answer_;
    }};
  }
  // Holds reads inside the read step until released.
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    opened_.notify_all();
  }
  void answer(std::optional<StartupDiskSpace> space) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(space);
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Runs posted results until the condition holds or a generous limit passes.
  bool until(const std::function<bool()>& condition) { return test::runPostedUntil(loop_, condition); }
  // Lets any read that should not happen come back.
  void quiet() { test::runPostedBriefly(loop_); }
  test::ManualMainLoop loop_;
  std::shared_ptr<ReportedActivitySource> source_ = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
  std::optional<StartupDiskSpace> answer_ = StartupDiskSpace::make("Disk", 40, 100);
  int reads_ = 0;
};

TEST_F(StartupDiskMonitorTest, ReadsWhileWantedEveryFiveMinutesUnlessPaused) {
  StartupDiskMonitor monitor(loop_, activity_, services());
  DemandToken a = monitor.demand();
  DemandToken b = monitor.demand();
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_TRUE(monitor.isReading());
  ASSERT_TRUE(until([&] { return !monitor.isReading(); }));
  EXPECT_EQ(reads(), 1);
  EXPECT_EQ(monitor.space(), StartupDiskSpace::make("Disk", 40, 100));

  answer(StartupDiskSpace::make("Disk", 30, 100));
  loop_.advance(StartupDiskMonitor::kInterval + StartupDiskMonitor::kTolerance);
  ASSERT_TRUE(until([&] { return reads() == 2 && !monitor.isReading(); }));
  EXPECT_EQ(monitor.space()->free, 30);

  // A failed read keeps the last value.
  answer(std::nullopt);
  loop_.advance(StartupDiskMonitor::kInterval + StartupDiskMonitor::kTolerance);
  ASSERT_TRUE(until([&] { return reads() == 3 && !monitor.isReading(); }));
  EXPECT_EQ(monitor.space()->free, 30);

  // Paused: no read; the wake reads the one that fell due meanwhile, once.
  answer(StartupDiskSpace::make("Disk", 20, 100));
  activity_.pause(ActivityPause::locked);
  loop_.advance(3 * StartupDiskMonitor::kInterval);
  quiet();
  EXPECT_EQ(reads(), 3);
  activity_.resume(ActivityPause::locked);
  ASSERT_TRUE(until([&] { return monitor.space()->free == 20; }));
  quiet();
  EXPECT_EQ(reads(), 4);

  a.reset();
  loop_.runPending();
  EXPECT_TRUE(monitor.isRunning());
  b.reset();
  loop_.runPending();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_EQ(monitor.space()->free, 20);
  loop_.advance(3 * StartupDiskMonitor::kInterval);
  quiet();
  EXPECT_EQ(reads(), 4);
}

TEST_F(StartupDiskMonitorTest, DemoWinsOverAReadInFlightAndClearingItReadsAgain) {
  StartupDiskMonitor monitor(loop_, activity_, services());
  hold(true);
  DemandToken view = monitor.demand();
  ASSERT_TRUE(until([&] { return reads() == 1; }));
  const auto demo = StartupDiskSpace::make("Demo", 1, 100);
  monitor.setDemo(demo);
  EXPECT_FALSE(monitor.isRunning());
  hold(false);
  quiet();
  EXPECT_EQ(monitor.space(), demo);
  EXPECT_FALSE(monitor.isReading());

  int told = 0;
  auto sub = monitor.observe([&] { ++told; });
  monitor.setDemo(std::nullopt);
  EXPECT_FALSE(monitor.space().has_value());
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_TRUE(monitor.isReading());
  ASSERT_TRUE(until([&] { return monitor.space().has_value(); }));
  EXPECT_EQ(monitor.space(), StartupDiskSpace::make("Disk", 40, 100));
  EXPECT_EQ(told, 2);
  monitor.setDemo(std::nullopt);  // clearing an absent demo does nothing
  EXPECT_EQ(told, 2);
}

TEST_F(StartupDiskMonitorTest, AReadThatReturnsAfterTheMonitorWentIsDropped) {
  Worker releaser("test-release");
  {
    StartupDiskMonitor monitor(loop_, activity_, services());
    hold(true);
    DemandToken view = monitor.demand();
    ASSERT_TRUE(until([&] { return reads() == 1; }));
    // The monitor goes with its read under way; its worker lets the read finish first.
    releaser.post([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      hold(false);
    });
  }
  loop_.runPending();  // must not touch the monitor that is gone
  EXPECT_EQ(reads(), 1);
}

// The drives monitor with a hand-moved clock; scans and ejects run on its worker, and scans can be held there.
class ExternalDrivesMonitorTest : public ::testing::Test {
 protected:
  ExternalDrivesMonitorTest() : activity_(source_, loop_) {}
  ExternalDrivesMonitor::Services services() {
    ExternalDrivesMonitor::Services s;
    // A scan sees the volumes as they were when it started.
    s.scan = [this] {
      std::unique_lock lock(mutex_);
      ++scans_;
      auto seen = list_;
      opened_.wait(lock, [this] { return !held_; });
      return seen;
    };
    s.watchMounts = [this](std::function<void()> changed) {
      ++watches_;
      return test::watchToken(mountChanged_, std::move(changed));
    };
    s.eject = [this](const ExternalDrive& d, bool force) {
      std::lock_guard lock(mutex_);
      ejects_.emplace_back(d.device, force);
      return ejectSucceeds_;
    };
    return s;
  }
  // Holds scans inside the scan step until released.
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    opened_.notify_all();
  }
  void set(std::vector<ExternalDrive> list) {
    std::lock_guard lock(mutex_);
    list_ = std::move(list);
  }
  void ejectSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    ejectSucceeds_ = succeeds;
  }
  int scans() {
    std::lock_guard lock(mutex_);
    return scans_;
  }
  std::vector<std::pair<std::string, bool>> ejects() {
    std::lock_guard lock(mutex_);
    return ejects_;
  }
  // Runs posted results until the condition holds or a generous limit passes.
  bool until(const std::function<bool()>& condition) { return test::runPostedUntil(loop_, condition); }
  // Lets any work that should not happen come back.
  void quiet() { test::runPostedBriefly(loop_); }
  // Runs until the monitor has no scan under way and no eject in hand.
  bool settled(const ExternalDrivesMonitor& monitor) {
    return until([&] { return !monitor.isScanning() && monitor.ejecting().empty(); });
  }
  static const ExternalDrive& stick() {
    static const ExternalDrive drive = ExternalDrive::make("/media/me/Stick", "Stick", 10, 100, "/dev/sdb1");
    return drive;
  }

  test::ManualMainLoop loop_;
  std::shared_ptr<ReportedActivitySource> source_ = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
  std::vector<ExternalDrive> list_{stick()};
  std::function<void()> mountChanged_;
  int scans_ = 0;
  int watches_ = 0;
  bool ejectSucceeds_ = true;
  std::vector<std::pair<std::string, bool>> ejects_;
};

TEST_F(ExternalDrivesMonitorTest, FollowsMountChangesWhileWanted) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken a = monitor.demand();
  DemandToken b = monitor.demand();
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_TRUE(monitor.isScanning());
  ASSERT_TRUE(until([&] { return monitor.scansLanded() == 1; }));
  EXPECT_EQ(monitor.drives(), (std::vector<ExternalDrive>{stick()}));
  EXPECT_EQ(watches_, 1);
  ASSERT_TRUE(mountChanged_);

  const auto card = ExternalDrive::make("/media/me/Card", "Card", 1, 100, "/dev/mmcblk0p1");
  set({stick(), card});
  mountChanged_();  // from the watch's own thread in real life: it goes through the loop
  EXPECT_EQ(monitor.drives().size(), 1u);
  ASSERT_TRUE(until([&] { return monitor.drives().size() == 2u; }));
  EXPECT_EQ(scans(), 2);

  // Free space moves without a mount change: a scan every five minutes.
  set({stick(), ExternalDrive::make("/media/me/Card", "Card", 50, 100, "/dev/mmcblk0p1")});
  loop_.advance(ExternalDrivesMonitor::kInterval * 0.75);
  quiet();
  EXPECT_EQ(scans(), 2);
  loop_.advance(ExternalDrivesMonitor::kInterval * 0.5);
  ASSERT_TRUE(until([&] { return monitor.drives().back().free == 50; }));

  a.reset();
  loop_.runPending();
  EXPECT_TRUE(monitor.isWatching());
  b.reset();
  loop_.runPending();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_FALSE(monitor.isWatching());
  EXPECT_FALSE(mountChanged_);
  EXPECT_EQ(monitor.drives().size(), 2u);  // the last list stays
}

TEST_F(ExternalDrivesMonitorTest, ABurstOfChangesDuringAScanGivesOneMoreScan) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(until([&] { return monitor.scansLanded() == 1; }));
  int published = 0;
  auto sub = monitor.observe([&] { ++published; });
  // Three changes come while a scan is held; the scan under way may have missed them, so exactly one
  // more follows it, and it sees every volume.
  hold(true);
  monitor.refresh();
  ASSERT_TRUE(until([&] { return scans() == 2; }));
  std::vector<ExternalDrive> all{stick()};
  for (int i = 1; i <= 3; ++i) {
    all.push_back(ExternalDrive::make("/media/me/V" + std::to_string(i), "V" + std::to_string(i), 0, 1));
    set(all);
    mountChanged_();
    loop_.runPending();
  }
  monitor.refresh();  // a refresh during a scan adds nothing
  hold(false);
  ASSERT_TRUE(until([&] { return monitor.scansLanded() == 3; }));
  quiet();
  EXPECT_EQ(scans(), 3);
  EXPECT_EQ(monitor.drives(), all);
  EXPECT_EQ(published, 1);  // the held scan saw the old list: nothing to tell
}

TEST_F(ExternalDrivesMonitorTest, AFailedEjectIsRefusedForEightSeconds) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(settled(monitor));
  const auto drive = monitor.drives().front();
  ejectSucceeds(false);
  monitor.eject(drive);
  monitor.eject(drive);  // one under way already
  EXPECT_TRUE(monitor.ejecting().contains(drive.id()));
  ASSERT_TRUE(until([&] { return monitor.ejecting().empty(); }));
  EXPECT_EQ(ejects(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb1", false}}));
  EXPECT_TRUE(monitor.refused().contains(drive.id()));
  // The eject is followed by a fresh scan.
  ASSERT_TRUE(until([&] { return monitor.scansLanded() == 2; }));
  loop_.advance(7.9);
  EXPECT_TRUE(monitor.refused().contains(drive.id()));
  loop_.advance(0.2);
  EXPECT_FALSE(monitor.refused().contains(drive.id()));

  // A new eject clears the refusal at once; this one works and the drive leaves the list.
  monitor.eject(drive);
  ASSERT_TRUE(settled(monitor));
  ejectSucceeds(true);
  set({});
  monitor.eject(drive);
  EXPECT_FALSE(monitor.refused().contains(drive.id()));
  ASSERT_TRUE(until([&] { return monitor.drives().empty(); }));
  EXPECT_TRUE(monitor.refused().empty());
  EXPECT_TRUE(monitor.ejecting().empty());
}

TEST_F(ExternalDrivesMonitorTest, AForcedEjectIsJudgedByTheDriveLeaving) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(settled(monitor));
  const auto drive = monitor.drives().front();
  monitor.forceEject(drive);
  EXPECT_TRUE(monitor.ejecting().contains(drive.id()));
  ASSERT_TRUE(until([&] { return ejects().size() == 1u; }));
  quiet();
  EXPECT_EQ(ejects(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb1", true}}));
  EXPECT_TRUE(monitor.ejecting().contains(drive.id()));
  // Still listed after six seconds: refused.
  loop_.advance(5.9);
  quiet();
  EXPECT_TRUE(monitor.ejecting().contains(drive.id()));
  loop_.advance(0.1);
  ASSERT_TRUE(until([&] { return monitor.ejecting().empty(); }));
  EXPECT_TRUE(monitor.refused().contains(drive.id()));

  // The drive goes away while the forced eject settles: done.
  loop_.advance(8.0);
  monitor.forceEject(drive);
  set({});
  mountChanged_();
  ASSERT_TRUE(until([&] { return monitor.drives().empty(); }));
  EXPECT_TRUE(monitor.ejecting().contains(drive.id()));
  loop_.advance(6.0);
  ASSERT_TRUE(until([&] { return monitor.ejecting().empty(); }));
  EXPECT_TRUE(monitor.refused().empty());

  // A volume without a device cannot be forced out: it never enters ejecting.
  monitor.forceEject(ExternalDrive::make("/media/me/Net", "Net", 0, 0));
  EXPECT_TRUE(monitor.ejecting().empty());
}

TEST_F(ExternalDrivesMonitorTest, AForcedEjectIsJudgedOnlyAfterItsRequestCameBack) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(settled(monitor));
  // A scan is held on the worker, so the forced eject waits behind it past its settle time.
  hold(true);
  monitor.refresh();
  ASSERT_TRUE(until([&] { return scans() == 2; }));
  monitor.forceEject(stick());
  loop_.advance(ExternalDrivesMonitor::kForceSettle);
  quiet();
  EXPECT_TRUE(monitor.ejecting().contains(stick().id()));
  EXPECT_TRUE(ejects().empty());
  // The request unmounts the drive; the scan after it, not the one before, judges it gone.
  set({});
  hold(false);
  ASSERT_TRUE(until([&] { return monitor.ejecting().empty(); }));
  EXPECT_TRUE(monitor.refused().empty());
  EXPECT_TRUE(monitor.drives().empty());
  EXPECT_EQ(ejects(), (std::vector<std::pair<std::string, bool>>{{"/dev/sdb1", true}}));
}

TEST_F(ExternalDrivesMonitorTest, ReadingsAndTimersAfterTheMonitorWentAreDropped) {
  Worker releaser("test-release");
  {
    ExternalDrivesMonitor monitor(loop_, activity_, services());
    DemandToken view = monitor.demand();
    ASSERT_TRUE(settled(monitor));
    ejectSucceeds(false);
    hold(true);
    monitor.refresh();
    ASSERT_TRUE(until([&] { return scans() == 2; }));
    monitor.eject(monitor.drives().front());
    // The monitor goes with its scan under way; its worker lets the scan finish first.
    releaser.post([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      hold(false);
    });
  }
  loop_.advance(10);  // must not touch the monitor that is gone
  quiet();
  EXPECT_EQ(scans(), 2);
  EXPECT_TRUE(ejects().empty());  // the eject waiting behind the scan went with the monitor
}

TEST_F(ExternalDrivesMonitorTest, ASecondFailureShowsForItsFullEightSeconds) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(settled(monitor));
  const auto drive = monitor.drives().front();
  ejectSucceeds(false);
  monitor.eject(drive);
  ASSERT_TRUE(settled(monitor));
  loop_.advance(5);
  monitor.eject(drive);
  ASSERT_TRUE(settled(monitor));
  EXPECT_TRUE(monitor.refused().contains(drive.id()));
  loop_.advance(3.5);  // the first failure's time is up, the second's is not
  EXPECT_TRUE(monitor.refused().contains(drive.id()));
  loop_.advance(4.6);
  EXPECT_FALSE(monitor.refused().contains(drive.id()));
}

TEST_F(ExternalDrivesMonitorTest, DemoEjectsRemoveTheDriveAndNeverFail) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(settled(monitor));
  const std::vector<ExternalDrive> demo{ExternalDrive::make("/demo/A", "A", 1, 2),
                                        ExternalDrive::make("/demo/B", "B", 1, 2)};
  monitor.setDemo(demo);
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_EQ(monitor.drives(), demo);
  // No scan while the demo stands in, whatever the mount table says.
  mountChanged_();
  loop_.runPending();
  EXPECT_FALSE(monitor.isScanning());
  monitor.eject(demo[0]);
  monitor.forceEject(demo[1]);
  loop_.advance(0.79);
  EXPECT_EQ(monitor.drives().size(), 2u);
  loop_.advance(0.02);
  EXPECT_TRUE(monitor.drives().empty());
  EXPECT_TRUE(monitor.ejecting().empty());
  EXPECT_TRUE(monitor.refused().empty());
  quiet();
  EXPECT_TRUE(ejects().empty());
  EXPECT_EQ(scans(), 1);

  monitor.setDemo(std::nullopt);
  EXPECT_TRUE(monitor.drives().empty());
  EXPECT_TRUE(monitor.isRunning());
  ASSERT_TRUE(until([&] { return !monitor.drives().empty(); }));
  quiet();
  EXPECT_EQ(scans(), 2);
  EXPECT_EQ(monitor.drives(), (std::vector<ExternalDrive>{stick()}));
}

TEST_F(ExternalDrivesMonitorTest, PausedChangesAreScannedOnWaking) {
  ExternalDrivesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(settled(monitor));
  activity_.pause(ActivityPause::locked);
  set({});
  mountChanged_();
  loop_.advance(2 * ExternalDrivesMonitor::kInterval);
  quiet();
  EXPECT_EQ(scans(), 1);
  activity_.resume(ActivityPause::locked);
  ASSERT_TRUE(until([&] { return monitor.drives().empty(); }));
  quiet();
  EXPECT_EQ(scans(), 2);
}

}  // namespace
}  // namespace quorvale
