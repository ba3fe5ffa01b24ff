#include "QuorvaleKit/devices/Storage.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sstream>

#include "QuorvaleKit/devices/ReaderText.h"
#include "QuorvaleKit/devices/linux/DiskService.h"
#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

std::int64_t clampToInt64(unsigned long long value) {
  return value > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

double usedOf(std::int64_t free, std::int64_t total) {
  if (total <= 0) return 0;
  return std::clamp(1.0 - static_cast<double>(free) / static_cast<double>(total), 0.0, 1.0);
}

struct MountRow {
  std::string mountPoint;
  std::string fsType;
  std::string source;
  std::string options;  // per-mount and per-superblock options, comma-joined
};

std::vector<MountRow> mountRows(const std::filesystem::path& mountinfo) {
  std::vector<MountRow> rows;
  std::istringstream in(sysfs::readText(mountinfo).value_or(std::string()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const auto dash = std::find(parts.begin(), parts.end(), "-");
    if (parts.size() < 6 || dash == parts.end() || std::distance(dash, parts.end()) < 3) continue;
    MountRow row;
    row.mountPoint = unescapeMountField(parts[4]);
    row.options = parts[5];
    row.fsType = *(dash + 1);
    row.source = unescapeMountField(*(dash + 2));
    if (std::distance(dash, parts.end()) >= 4) row.options += "," + *(dash + 3);
    rows.push_back(std::move(row));
  }
  return rows;
}

constexpr std::string_view kExternalBuses[] = {"/usb", "/ieee1394", "/firewire", "/thunderbolt"};

bool hasOption(const std::string& options, std::string_view option) {
  const auto items = textpieces::split(options, ",");
  return std::find(items.begin(), items.end(), option) != items.end();
}

// Mount points that belong to the system even when they live on a removable disk.
bool isSystemMountPoint(const std::string& path) {
  for (std::string_view prefix : {"/boot", "/efi", "/usr", "/var", "/home", "/opt", "/srv", "/snap"}) {
    if (path == prefix || path.starts_with(std::string(prefix) + "/")) return true;
  }
  return path == "/" || path.starts_with("/proc") || path.starts_with("/sys") || path.starts_with("/dev");
}

// The device's folder in sysfs. A mapped device (/dev/mapper/luks-…) has no node of its own name there: it is
// the dm-N whose dm/name holds that name.
std::optional<std::filesystem::path> blockPlace(const std::filesystem::path& sysBlock, const std::string& source) {
  namespace fs = std::filesystem;
  const auto node = fs::path(source).filename().string();
  std::error_code error;
  auto place = fs::canonical(sysBlock / node, error);
  if (!error) return place;
  if (!source.starts_with("/dev/mapper/")) return std::nullopt;
  for (fs::directory_iterator it(sysBlock, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with("dm-")) continue;
    if (textpieces::trimmedBack(sysfs::readText(it->path() / "dm" / "name").value_or(""), " \n") != node) continue;
    std::error_code canonicalError;
    place = fs::canonical(it->path(), canonicalError);
    if (!canonicalError) return place;
  }
  return std::nullopt;
}

struct DiskFacts {
  std::optional<bool> internal;
  bool removable = false;
  bool ejectable = false;
};

// Where a block device's disk is; a partition's parent folder is its whole disk. A mapped device (an unlocked
// LUKS volume, LVM) is where the disks it is made of are: outside when all of them are, inside when one is.
DiskFacts diskFacts(const std::filesystem::path& place, int depth) {
  namespace fs = std::filesystem;
  DiskFacts facts;
  const auto disk = fs::exists(place / "partition") ? place.parent_path() : place;
  std::vector<fs::path> backing;
  std::error_code error;
  for (fs::directory_iterator it(disk / "slaves", error), end; !error && it != end; it.increment(error)) {
    std::error_code canonicalError;
    if (auto real = fs::canonical(it->path(), canonicalError); !canonicalError) backing.push_back(real);
  }
  if (!backing.empty() && depth < 8) {
    bool allOutside = true, anyInside = false;
    for (const auto& under : backing) {
      const auto part = diskFacts(under, depth + 1);
      allOutside = allOutside && part.internal == false;
      anyInside = anyInside || part.internal == true;
      facts.removable = facts.removable || part.removable;
    }
    if (anyInside) {
      facts.internal = true;
    } else if (allOutside) {
      facts.internal = false;
    }
    return facts;
  }
  const auto wholePath = disk.string();
  const bool onExternalBus =
      std::any_of(std::begin(kExternalBuses), std::end(kExternalBuses),
                  [&](std::string_view bus) { return wholePath.find(bus) != std::string::npos; });
  // A card in a built-in reader hangs off the machine's own bus and its disk is often not marked removable;
  // the card says what it is (built-in storage says "MMC").
  const bool memoryCard =
      wholePath.find("/mmc_host/") != std::string::npos &&
      textpieces::trimmedBack(sysfs::readText(disk / "device" / "type").value_or(""), " \n") == "SD";
  // A disk the kernel places under a bus we know of says where it is; a virtual one says nothing.
  if (onExternalBus || memoryCard) {
    facts.internal = false;
  } else if (wholePath.find("/devices/pci") != std::string::npos ||
             wholePath.find("/devices/platform") != std::string::npos) {
    facts.internal = true;
  }
  facts.removable =
      memoryCard || textpieces::trimmedBack(sysfs::readText(disk / "removable").value_or("0"), " \n") == "1";
  // Optical drives push their media out; the kernel names them sr0, sr1...
  facts.ejectable = disk.filename().string().starts_with("sr");
  return facts;
}

// Reports the kernel's mount-table change events, which it raises on the table as an exceptional
// condition, from the main loop. Main thread only.
class MountTableWatch {
 public:
  explicit MountTableWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    table_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (table_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(table_, QSocketNotifier::Exception);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { raised(); });
  }
  ~MountTableWatch() {
    notifier_.reset();
    if (table_ >= 0) ::close(table_);
  }
  MountTableWatch(const MountTableWatch&) = delete;
  MountTableWatch& operator=(const MountTableWatch&) = delete;

 private:
  void raised() {
    // The event stays raised until the table is read again from its start.
    char buffer[4096];
    ::lseek(table_, 0, SEEK_SET);
    while (::read(table_, buffer, sizeof buffer) > 0) {
    }
    changed_();
  }

  std::function<void()> changed_;
  int table_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::optional<std::string> volumeLabel(const std::string& device, const std::filesystem::path& byLabel) {
  // A mapper name (/dev/mapper/root) links to the kernel's node (dm-0), which the label links name.
  std::set<std::filesystem::path> nodes{std::filesystem::path(device).filename()};
  std::error_code realError;
  if (const auto real = std::filesystem::canonical(device, realError); !realError) nodes.insert(real.filename());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(byLabel, error)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (linkError || !nodes.contains(target.filename())) continue;
    return unescapeMountField(entry.path().filename().string());
  }
  return std::nullopt;
}

StorageLevel storageLevel(double usedFraction) {
  if (usedFraction > 0.95) return StorageLevel::full;
  if (usedFraction > 0.85) return StorageLevel::nearlyFull;
  return StorageLevel::roomy;
}

bool isLowOnSpace(std::int64_t free, std::int64_t total) {
  return total > 0 && static_cast<double>(free) / static_cast<double>(total) < 0.1;
}

std::string StorageSizeText::text(std::int64_t bytes) {
  return readertext::bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)), readertext::ByteUnits::decimal,
                           "");
}

std::optional<VolumeCapacities> statVolume(const std::filesystem::path& mountPoint) {
  struct statvfs info {};
  if (::statvfs(mountPoint.c_str(), &info) != 0) return std::nullopt;
  const unsigned long long unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  VolumeCapacities capacities;
  capacities.total = clampToInt64(static_cast<unsigned long long>(info.f_blocks) * unit);
  // Linux keeps nothing that it would reclaim on demand, so both figures are what a user may still write.
  capacities.available = clampToInt64(static_cast<unsigned long long>(info.f_bavail) * unit);
  capacities.availableForImportantUsage = capacities.available;
  return capacities;
}

StartupDiskSpace StartupDiskSpace::make(std::string name, std::int64_t free, std::int64_t total,
                                        std::optional<std::int64_t> empty) {
  StartupDiskSpace space;
  space.name = std::move(name);
  space.total = std::max<std::int64_t>(total, 0);
  space.free = std::clamp<std::int64_t>(free, 0, space.total);
  space.empty = std::clamp<std::int64_t>(empty.value_or(free), 0, space.free);
  return space;
}

double StartupDiskSpace::usedFraction() const { return usedOf(free, total); }
std::int64_t StartupDiskSpace::reclaimable() const { return std::max<std::int64_t>(free - empty, 0); }

StorageLevel StartupDiskSpace::level() const {
  if (total < 1) return StorageLevel::roomy;
  const double used = 1.0 - static_cast<double>(free) / static_cast<double>(total);
  if (used <= 0) return StorageLevel::roomy;
  return storageLevel(used);
}

std::optional<StartupDiskSpace> StartupDiskSpace::read(
    const std::function<std::optional<VolumeCapacities>(const std::filesystem::path&)>& query,
    const std::function<std::optional<std::string>()>& rootName) {
  const auto values = query("/");
  if (!values || !values->total || *values->total <= 0) return std::nullopt;
  if (!values->availableForImportantUsage && !values->available) return std::nullopt;
  const auto free = values->availableForImportantUsage ? *values->availableForImportantUsage : *values->available;
  const auto name = rootName ? rootName() : rootVolumeLabel();
  return make(name.value_or("Startup Disk"), free, *values->total, values->available.value_or(free));
}

std::optional<std::string> rootVolumeLabel(const std::filesystem::path& mountinfo,
                                           const std::filesystem::path& byLabel) {
  std::optional<std::string> device;
  // The last mount on "/" is the one that shows.
  for (const auto& row : mountRows(mountinfo)) {
    if (row.mountPoint == "/") device = row.source;
  }
  if (!device || !device->starts_with("/dev/")) return std::nullopt;
  return volumeLabel(*device, byLabel);
}

StartupDiskMonitor::Services StartupDiskMonitor::systemServices() {
  Services s;
  s.read = [] { return StartupDiskSpace::read(); };
  return s;
}

StartupDiskMonitor::StartupDiskMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : services_(std::move(services)),
      service_(loop, activity, "kit.disk",
               DemandService<State>::Steps{
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep { return services_.read; },
                   .next = [](const State&, const Wanted&) { return kInterval; },
                   // A failed read keeps the last value.
                   .fold = [](const State& last, State read) { return read ? read : last; },
                   .tolerance = kTolerance,
               }) {}

StartupDiskMonitor::~StartupDiskMonitor() = default;

StartupDiskMonitor& StartupDiskMonitor::shared() {
  return KitContext::required().service<StartupDiskMonitor>([](KitContext& kit) {
    return std::make_unique<StartupDiskMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

std::string unescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
      if (a == 'x' && std::isxdigit(static_cast<unsigned char>(b)) && std::isxdigit(static_cast<unsigned char>(c))) {
        out += static_cast<char>(std::stoi(std::string{b, c}, nullptr, 16));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<MountedVolume> mountedVolumes(const MountSources& sources) {
  std::vector<MountedVolume> volumes;
  for (const auto& row : mountRows(sources.mountinfo)) {
    if (!row.source.starts_with("/dev/")) continue;
    MountedVolume volume;
    volume.mountPoint = row.mountPoint;
    volume.device = row.source;
    volume.rootFileSystem = row.mountPoint == "/";
    volume.hidden = hasOption(row.options, "x-gvfs-hide") || isSystemMountPoint(row.mountPoint);
    volume.label = volumeLabel(row.source, sources.byLabel);
    if (const auto place = blockPlace(sources.sysBlock, row.source)) {
      const auto facts = diskFacts(*place, 0);
      volume.internal = facts.internal;
      volume.removable = facts.removable;
      volume.ejectable = facts.ejectable;
    }
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

ExternalDrive ExternalDrive::make(std::string url, std::string name, std::int64_t free, std::int64_t total,
                                  std::string device) {
  ExternalDrive drive;
  drive.url = std::move(url);
  drive.name = std::move(name);
  drive.total = std::max<std::int64_t>(total, 0);
  drive.free = std::clamp<std::int64_t>(free, 0, drive.total);
  drive.device = std::move(device);
  return drive;
}

std::optional<ExternalDrive> ExternalDrive::from(const MountedVolume& volume,
                                                 const std::optional<VolumeCapacities>& capacities) {
  if (volume.rootFileSystem || volume.hidden) return std::nullopt;
  const bool taken = volume.internal == false || volume.ejectable || volume.removable;
  if (!taken) return std::nullopt;
  std::string name = volume.label.value_or("");
  if (name.empty()) name = std::filesystem::path(volume.mountPoint).filename().string();
  std::int64_t free = 0, total = 0;
  if (capacities) {
    free = capacities->availableForImportantUsage.value_or(capacities->available.value_or(0));
    total = capacities->total.value_or(0);
  }
  return make(volume.mountPoint, name, free, total, volume.device);
}

double ExternalDrive::usedFraction() const { return usedOf(free, total); }

std::vector<ExternalDrive> ExternalDrivesMonitor::scan(
    const MountSources& sources,
    const std::function<std::optional<VolumeCapacities>(const std::filesystem::path&)>& query) {
  std::vector<ExternalDrive> drives;
  for (const auto& volume : mountedVolumes(sources)) {
    if (volume.rootFileSystem || volume.hidden) continue;
    if (auto drive = ExternalDrive::from(volume, query(volume.mountPoint))) drives.push_back(std::move(*drive));
  }
  std::stable_sort(drives.begin(), drives.end(), [](const ExternalDrive& a, const ExternalDrive& b) {
    return textunits::standardCompare(a.name, b.name) < 0;
  });
  return drives;
}

ExternalDrivesMonitor::Services ExternalDrivesMonitor::systemServices() {
  Services s;
  s.scan = [] { return scan(); };
  s.watchMounts = [](std::function<void()> changed) -> std::shared_ptr<void> {
    return std::make_shared<MountTableWatch>(std::move(changed));
  };
  s.eject = [](const ExternalDrive& drive, bool force) { return DiskService::system().eject(drive.device, force); };
  return s;
}

ExternalDrivesMonitor::ExternalDrivesMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "kit.drives",
               DemandService<State>::Steps{
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep {
                     // This scan starts after the forced ejects that are ready to be judged.
                     for (auto& [path, forced] : forced_) forced.judging = forced.returned && forced.timeUp;
                     return [scan = services_.scan] { return scan(); };
                   },
                   .next = [](const State&, const Wanted&) { return kInterval; },
                   .fold =
                       [this](const State&, State drives) {
                         judgeForced(drives);
                         return drives;
                       },
                   .running = [this](bool on) { running(on); },
               }) {}

ExternalDrivesMonitor::~ExternalDrivesMonitor() { watch_.reset(); }

ExternalDrivesMonitor& ExternalDrivesMonitor::shared() {
  return KitContext::required().service<ExternalDrivesMonitor>([](KitContext& kit) {
    return std::make_unique<ExternalDrivesMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

void ExternalDrivesMonitor::running(bool on) {
  if (on) {
    // A pretend watch may report from another thread; the scan is asked for on the main loop.
    watch_ = services_.watchMounts(guard_.posted(loop_, [this] { service_.sourceChanged(); }));
  } else {
    watch_.reset();
  }
}

void ExternalDrivesMonitor::eject(const ExternalDrive& drive) {
  const auto path = drive.id();
  if (ejecting_.contains(path)) return;
  ejecting_.insert(path);
  refused_.erase(path);
  service_.tellAgain();
  if (demo()) {
    loop_.schedule(loop_.now() + kDemoEject, 0, guard_.guarded([this, path] {
      ejecting_.erase(path);
      if (auto drives = demo()) {
        std::erase_if(*drives, [&](const ExternalDrive& d) { return d.id() == path; });
        setDemo(std::move(drives));
      }
      service_.tellAgain();
    }));
    return;
  }
  service_.perform([this, eject = services_.eject, drive, path]() -> std::function<void()> {
    const bool succeeded = eject(drive, false);
    return [this, path, succeeded] {
      finishEject(path, succeeded);
      service_.readAgain();
    };
  });
}

void ExternalDrivesMonitor::forceEject(const ExternalDrive& drive) {
  const auto path = drive.id();
  if (ejecting_.contains(path)) return;
  refused_.erase(path);
  if (demo()) {
    eject(drive);
    return;
  }
  if (drive.device.empty()) {
    service_.tellAgain();
    return;
  }
  ejecting_.insert(path);
  forced_[path] = Forced{};
  service_.tellAgain();
  // The outcome that counts is whether the drive is gone when the time is up, whatever the service said.
  service_.perform([this, eject = services_.eject, drive, path]() -> std::function<void()> {
    eject(drive, true);
    return [this, path] {
      if (auto it = forced_.find(path); it != forced_.end()) it->second.returned = true;
      forcedStep(path);
    };
  });
  loop_.schedule(loop_.now() + kForceSettle, 0, guard_.guarded([this, path] {
    if (auto it = forced_.find(path); it != forced_.end()) it->second.timeUp = true;
    forcedStep(path);
  }));
}

void ExternalDrivesMonitor::forcedStep(const std::string& path) {
  const auto it = forced_.find(path);
  if (it == forced_.end() || !it->second.returned || !it->second.timeUp) return;
  // A scan that starts from now on judges it.
  service_.readAgain();
}

void ExternalDrivesMonitor::judgeForced(const State& drives) {
  for (auto it = forced_.begin(); it != forced_.end();) {
    if (!it->second.judging) {
      ++it;
      continue;
    }
    const auto path = it->first;
    it = forced_.erase(it);
    const bool gone =
        std::none_of(drives.begin(), drives.end(), [&](const ExternalDrive& d) { return d.id() == path; });
    finishEject(path, gone);
  }
}

void ExternalDrivesMonitor::finishEject(const std::string& path, bool succeeded) {
  ejecting_.erase(path);
  if (!succeeded) {
    refused_.insert(path);
    // Each failure shows for its full time: an older failure's timer leaves a newer one alone.
    const auto failure = ++refusals_[path];
    loop_.schedule(loop_.now() + kRefusedFor, 0, guard_.guarded([this, path, failure] {
      if (refusals_[path] != failure) return;
      refusals_.erase(path);
      refused_.erase(path);
      service_.tellAgain();
    }));
  }
  service_.tellAgain();
}

}  // namespace quorvale
