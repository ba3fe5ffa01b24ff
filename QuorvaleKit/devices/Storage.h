#pragma once
// How full the startup disk and the external drives are: the values, the fullness level, the size
// text, and the two monitors that widgets observe (the startup disk on a slow pause-aware timer, the
// external drives on mount changes, with unmount and eject).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

class QuorvaleActivity;
class RepeatingTimer;

enum class StorageLevel : std::uint8_t { roomy, nearlyFull, full };
// Above 0.95 full, above 0.85 nearly full, otherwise (and for not-a-number) roomy.
StorageLevel storageLevel(double usedFraction);
// True when `total` > 0 and less than a tenth of it is free.
bool isLowOnSpace(std::int64_t free, std::int64_t total);

namespace StorageSizeText {
// Decimal units (1 KB = 1000 bytes), one fraction digit for every unit above KB; negative counts read as 0.
std::string text(std::int64_t bytes);
}  // namespace StorageSizeText

// What the file system tells of one mounted volume; absent facts stay absent.
struct VolumeCapacities {
  std::optional<std::int64_t> availableForImportantUsage;  // free, with what could be reclaimed
  std::optional<std::int64_t> available;                   // empty now
  std::optional<std::int64_t> total;
  bool operator==(const VolumeCapacities&) const = default;
};
// statvfs: the blocks an unprivileged user may still take, of the file system's whole size. None on failure.
std::optional<VolumeCapacities> statVolume(const std::filesystem::path& mountPoint);

struct StartupDiskSpace {
  std::string name;
  std::int64_t free = 0;
  std::int64_t total = 0;
  std::int64_t empty = 0;

  // Keeps 0 <= empty <= free <= total, with `empty` defaulting to `free`.
  static StartupDiskSpace make(std::string name, std::int64_t free, std::int64_t total,
                               std::optional<std::int64_t> empty = std::nullopt);
  double usedFraction() const;
  std::int64_t reclaimable() const;
  StorageLevel level() const;
  bool operator==(const StartupDiskSpace&) const = default;

  // The volume that holds "/", named by the root file system's label; none when its size is unknown.
  static std::optional<StartupDiskSpace> read(
      const std::function<std::optional<VolumeCapacities>(const std::filesystem::path&)>& query = statVolume,
      const std::function<std::optional<std::string>()>& rootName = {});
};

// The label of a block device ("/dev/sdb1", or a mapper link) from the label links; none without one.
std::optional<std::string> volumeLabel(const std::string& device, const std::filesystem::path& byLabel);
// The root file system's label from the mount table and /dev/disk/by-label; none when it has none.
std::optional<std::string> rootVolumeLabel(const std::filesystem::path& mountinfo = "/proc/self/mountinfo",
                                           const std::filesystem::path& byLabel = "/dev/disk/by-label");

// The startup disk's space while some view holds a demand token: read on the service's worker at once and
// every five minutes while the computer is in use; a failed read keeps the last value.
class StartupDiskMonitor {
 public:
  struct Services {
    // Blocking; on the monitor's worker.
    std::function<std::optional<StartupDiskSpace>()> read;
  };
  static Services systemServices();
  static constexpr Duration kInterval = 300;
  static constexpr Duration kTolerance = 60;

  StartupDiskMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ~StartupDiskMonitor();
  StartupDiskMonitor(const StartupDiskMonitor&) = delete;
  StartupDiskMonitor& operator=(const StartupDiskMonitor&) = delete;
  // On the Qt main loop with the shared activity monitor; made on first use.
  static StartupDiskMonitor& shared();

  [[nodiscard]] DemandToken demand() { return service_.demand(); }
  void setDemo(std::optional<StartupDiskSpace> demo);
  const std::optional<StartupDiskSpace>& space() const { return service_.value(); }
  const std::optional<StartupDiskSpace>& demo() const { return demo_; }
  // Demanded and not showing a demo.
  bool isRunning() const { return service_.isRunning() && !demo_; }
  bool isReading() const { return service_.isReading(); }
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

 private:
  Services services_;
  std::optional<StartupDiskSpace> demo_;
  ObserverList<> observers_;
  // Last, so its worker is joined before the services go.
  DemandService<std::optional<StartupDiskSpace>> service_;
  Subscription valueWatch_;
};

// What the mount table and sysfs tell of one mounted volume.
struct MountedVolume {
  std::string mountPoint;
  std::string device;  // "/dev/sdb1"; empty for volumes without a block device
  std::optional<std::string> label;
  std::optional<bool> internal;  // false when the disk hangs off USB, FireWire or Thunderbolt
  bool ejectable = false;        // optical and other media the drive can push out
  bool removable = false;        // the disk's media can be taken out (card readers, sticks)
  bool rootFileSystem = false;
  bool hidden = false;  // marked x-gvfs-hide, or a system mount point
  bool operator==(const MountedVolume&) const = default;
};

// Where the volume facts are read: the mount table, sysfs's block devices, and the label links.
struct MountSources {
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  std::filesystem::path sysBlock = "/sys/class/block";
  std::filesystem::path byLabel = "/dev/disk/by-label";
};
// The mounted block-device volumes in mount order, with their facts.
std::vector<MountedVolume> mountedVolumes(const MountSources& sources = {});
// A mount-table path field with its octal escapes ("\040") undone.
std::string unescapeMountField(std::string_view field);

struct ExternalDrive {
  std::string url;  // the mount point; the drive's identity
  std::string name;
  std::int64_t free = 0;
  std::int64_t total = 0;
  std::string device;  // the block device behind it, for unmount and eject

  static ExternalDrive make(std::string url, std::string name, std::int64_t free, std::int64_t total,
                            std::string device = {});
  // None for the root file system, hidden volumes and fixed internal disks.
  static std::optional<ExternalDrive> from(const MountedVolume& volume,
                                           const std::optional<VolumeCapacities>& capacities);
  const std::string& id() const { return url; }
  double usedFraction() const;
  bool isLow() const { return isLowOnSpace(free, total); }
  bool operator==(const ExternalDrive&) const = default;
};

class ExternalDrivesMonitor {
 public:
  struct Services {
    std::function<std::vector<ExternalDrive>()> scan;
    // Calls `changed` (on any thread) whenever the mount table changes, until the handle goes.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchMounts;
    std::function<bool(const ExternalDrive&, bool force)> eject;
    // Runs blocking work off the main thread; none: on the monitor's own worker.
    std::function<void(std::function<void()>)> background;
  };
  static Services systemServices();
  static std::vector<ExternalDrive> scan(
      const MountSources& sources = {},
      const std::function<std::optional<VolumeCapacities>(const std::filesystem::path&)>& query = statVolume);
  static constexpr Duration kRefusedFor = 8.0;
  static constexpr Duration kForceSettle = 6.0;
  static constexpr Duration kDemoEject = 0.8;

  ExternalDrivesMonitor(MainLoop& loop, Services services);
  ~ExternalDrivesMonitor();
  ExternalDrivesMonitor(const ExternalDrivesMonitor&) = delete;
  ExternalDrivesMonitor& operator=(const ExternalDrivesMonitor&) = delete;
  static ExternalDrivesMonitor& shared();

  void setWanted(bool on, const std::string& key);
  void setDemo(std::optional<std::vector<ExternalDrive>> demo);
  void refresh();
  void eject(const ExternalDrive& drive);
  void forceEject(const ExternalDrive& drive);

  const std::vector<ExternalDrive>& drives() const { return drives_; }
  const std::set<std::string>& ejecting() const { return ejecting_; }
  const std::set<std::string>& refused() const { return refused_; }
  bool isRunning() const { return watch_ != nullptr; }
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

 private:
  void update();
  void start();
  void stop();
  void finishEject(const std::string& path, bool succeeded);
  void publishDrives(std::vector<ExternalDrive> drives);
  void runInBackground(std::function<void()> work, bool ejecting = false);

  MainLoop& loop_;
  Services services_;
  std::vector<ExternalDrive> drives_;
  std::set<std::string> ejecting_;
  std::set<std::string> refused_;
  std::map<std::string, std::int64_t> refusals_;  // the latest failure of each refused path
  std::optional<std::vector<ExternalDrive>> demo_;
  std::set<std::string> wanted_;
  std::shared_ptr<void> watch_;
  std::int64_t generation_ = 0;
  ObserverList<> observers_;
  LifetimeGuard guard_;
  // Last, so a scan or eject in hand ends before anything it uses goes; made on first use.
  std::unique_ptr<Worker> scanner_;
  std::unique_ptr<Worker> ejecter_;
};

}  // namespace quorvale
