#pragma once
// How full the startup disk and the external drives are: the values, the fullness level, the size
// text, and the two monitors that widgets observe (the startup disk on a slow timer, the external drives on
// mount changes, with unmount and eject), both on the service template.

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
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class QuorvaleActivity;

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
class StartupDiskMonitor : public PublishedState<StartupDiskMonitor> {
 public:
  // None until a read found the disk's size.
  using State = std::optional<StartupDiskSpace>;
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
  // The kit context's, on its loop and activity monitor; made on first ask.
  static StartupDiskMonitor& shared();

  // Observers run after the space changed or the first read landed. A demo stands in at once; its end
  // reads again while demanded.
  const State& space() const { return state(); }
  // Demanded and not showing a demo.
  bool isRunning() const { return service_.isRunning() && !demo(); }
  bool isReading() const { return service_.isReading(); }

 private:
  Services services_;
  friend PublishedState<StartupDiskMonitor>;
  // Last, so its worker is joined before the services go.
  DemandService<State> service_;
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

// The mounted external drives while some view holds a demand token: scanned on the service's worker at once,
// whenever the mount table changes and every five minutes (free space moves without a mount change); unmount
// and eject run on the same worker, each followed by a fresh scan.
class ExternalDrivesMonitor : public PublishedState<ExternalDrivesMonitor> {
 public:
  using State = std::vector<ExternalDrive>;
  struct Services {
    // Blocking; on the monitor's worker.
    std::function<std::vector<ExternalDrive>()> scan;
    // Calls `changed` (on any thread) whenever the mount table changes, until the handle goes.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchMounts;
    // Blocking; on the monitor's worker, in turn with the scans.
    std::function<bool(const ExternalDrive&, bool force)> eject;
  };
  static Services systemServices();
  static std::vector<ExternalDrive> scan(
      const MountSources& sources = {},
      const std::function<std::optional<VolumeCapacities>(const std::filesystem::path&)>& query = statVolume);
  static constexpr Duration kInterval = 300;
  static constexpr Duration kRefusedFor = 8.0;
  static constexpr Duration kForceSettle = 6.0;
  static constexpr Duration kDemoEject = 0.8;

  // `loop` and `activity` (on the same loop) must outlive the monitor.
  ExternalDrivesMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ~ExternalDrivesMonitor();
  ExternalDrivesMonitor(const ExternalDrivesMonitor&) = delete;
  ExternalDrivesMonitor& operator=(const ExternalDrivesMonitor&) = delete;
  // The kit context's, on its loop and activity monitor; made on first ask.
  static ExternalDrivesMonitor& shared();

  // Observers run after the drives changed, the first scan landed, or what is ejecting or refused changed.
  // A demo stands in at once and no scan runs while it does; leaving it scans again.
  // Scans now, with or without demand (a refresh button).
  void refresh() { service_.readNow(); }
  void eject(const ExternalDrive& drive);
  // Unmounts every volume of the drive by force; done when the drive has left the list once the settle time
  // is up and the request has come back, whatever the disk service said.
  void forceEject(const ExternalDrive& drive);

  const State& drives() const { return state(); }
  const std::set<std::string>& ejecting() const { return ejecting_; }
  const std::set<std::string>& refused() const { return refused_; }
  // Demanded and not showing a demo.
  bool isRunning() const { return service_.isRunning() && !demo(); }
  bool isWatching() const { return watch_ != nullptr; }
  bool isScanning() const { return service_.isReading(); }
  std::int64_t scansLanded() const { return service_.readsLanded(); }

 private:
  // A forced eject waits for both its request and its settle time before the drives are looked at.
  struct Forced {
    bool returned = false;
    bool timeUp = false;
    // The scan under way looks after both.
    bool judging = false;
  };
  void running(bool on);
  void forcedStep(const std::string& path);
  // The forced ejects the scan that brought `drives` judges, by whether their drive is gone.
  void judgeForced(const State& drives);
  void finishEject(const std::string& path, bool succeeded);

  MainLoop& loop_;
  Services services_;
  std::set<std::string> ejecting_;
  std::set<std::string> refused_;
  std::map<std::string, std::int64_t> refusals_;  // the latest failure of each refused path
  std::map<std::string, Forced> forced_;
  std::shared_ptr<void> watch_;
  LifetimeGuard guard_;
  friend PublishedState<ExternalDrivesMonitor>;
  // Last, so its worker is joined before the services go.
  DemandService<State> service_;
};

}  // namespace quorvale
