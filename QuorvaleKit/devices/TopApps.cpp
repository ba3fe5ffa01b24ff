#include "QuorvaleKit/devices/TopApps.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "QuorvaleKit/devices/ReaderText.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/system/DesktopEntry.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t through) {
  std::string out;
  for (std::size_t i = 0; i <= through; ++i) out += "/" + parts[i];
  return out;
}

std::string lastComponentWithoutExtension(std::string_view path) {
  const auto parts = components(path);
  std::string last = parts.empty() ? std::string(path) : parts.back();
  const auto dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  return last;
}

class ProcProcessTable final : public ProcessTable {
 public:
  ProcProcessTable(std::filesystem::path root, uid_t uid, std::function<double()> clock, int cores)
      : root_(std::move(root)), uid_(uid), clock_(std::move(clock)), cores_(cores) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    ticksPerSecond_ = ticks > 0 ? static_cast<double>(ticks) : 100.0;
  }

  double now() override {
    if (clock_) return clock_();
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }

  int cores() override {
    if (cores_ > 0) return cores_;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
  }

  std::vector<pid_t> userProcesses() override {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
      const auto name = entry.path().filename().string();
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      if (name.size() > 9) continue;
      const auto pid = static_cast<pid_t>(std::stol(name));
      if (pid <= 0) continue;
      if (realUid(pid) == uid_) pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  std::optional<std::string> executablePath(pid_t pid) override {
    std::error_code error;
    auto target = std::filesystem::read_symlink(root_ / std::to_string(pid) / "exe", error);
    if (error) return std::nullopt;
    auto text = DevTool::repairUtf8(target.string());
    // A program replaced on disk while it runs still belongs where it was.
    static constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    if (text.empty()) return std::nullopt;
    return text;
  }

  std::optional<Usage> usage(pid_t pid) override {
    const auto fields = statFields(pid);
    // After the name: state is field 3, utime 14, stime 15, starttime 22 (1-based over the whole line).
    if (fields.size() < 20) return std::nullopt;
    Usage usage;
    try {
      usage.cpuSeconds = static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) / ticksPerSecond_;
      usage.started = std::stoull(fields[19]);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    usage.footprint = footprint(pid);
    return usage;
  }

  std::optional<std::string> cgroup(pid_t pid) override {
    return sysfs::readText(root_ / std::to_string(pid) / "cgroup");
  }

  std::optional<pid_t> parent(pid_t pid) override {
    const auto fields = statFields(pid);
    if (fields.size() < 2) return std::nullopt;
    try {
      const auto ppid = static_cast<pid_t>(std::stol(fields[1]));
      if (ppid <= 0 || ppid == pid) return std::nullopt;
      return ppid;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

 private:
  // The fields after the parenthesised name (which may hold spaces and parentheses itself).
  std::vector<std::string> statFields(pid_t pid) {
    const auto text = sysfs::readText(root_ / std::to_string(pid) / "stat");
    if (!text) return {};
    const auto close = text->rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream in(text->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
  }

  std::optional<uid_t> realUid(pid_t pid) {
    const auto text = sysfs::readText(root_ / std::to_string(pid) / "status");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("Uid:")) continue;
      std::istringstream values(line.substr(4));
      long long uid = -1;
      if (values >> uid && uid >= 0) return static_cast<uid_t>(uid);
      return std::nullopt;
    }
    return std::nullopt;
  }

  // Proportional share of resident and swapped memory: pages shared between processes count once in all.
  std::uint64_t footprint(pid_t pid) {
    const auto text = sysfs::readText(root_ / std::to_string(pid) / "smaps_rollup");
    if (!text) return 0;
    std::istringstream in(*text);
    std::uint64_t kib = 0;
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("Pss:") && !line.starts_with("SwapPss:")) continue;
      std::istringstream values(line.substr(line.find(':') + 1));
      std::uint64_t value = 0;
      if (values >> value) kib += value;
    }
    return kib * 1024;
  }

  std::filesystem::path root_;
  uid_t uid_;
  std::function<double()> clock_;
  int cores_;
  double ticksPerSecond_ = 100.0;
};

}  // namespace

std::optional<TopAppsSort> topAppsSortFromRaw(std::string_view raw) {
  if (raw == "cpu") return TopAppsSort::cpu;
  if (raw == "memory") return TopAppsSort::memory;
  return std::nullopt;
}

std::string_view rawValue(TopAppsSort sort) { return sort == TopAppsSort::cpu ? "cpu" : "memory"; }
std::string_view title(TopAppsSort sort) { return sort == TopAppsSort::cpu ? "CPU" : "Memory"; }

std::optional<TopAppsOwner::Kind> TopAppsOwner::kindFromRaw(std::string_view raw) {
  for (auto kind : {Kind::app, Kind::bundle, Kind::framework, Kind::program, Kind::system}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view TopAppsOwner::rawValue(Kind kind) {
  switch (kind) {
    case Kind::app:
      return "app";
    case Kind::bundle:
      return "bundle";
    case Kind::framework:
      return "framework";
    case Kind::program:
      return "program";
    case Kind::system:
      return "system";
  }
  return "system";
}

std::string TopAppsOwner::key() const { return std::string(rawValue(kind)) + ":" + identity; }

TopAppsKnownApps knownAppsFromDesktopEntries(const std::vector<std::filesystem::path>& dataFolders,
                                             std::string_view searchPath) {
  TopAppsKnownApps known;
  for (const auto& folder : dataFolders) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "applications", error)) {
      if (entry.path().extension() == ".desktop") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const auto keys = DesktopEntry::readKeys(file);
      if (!keys) continue;
      auto value = [&](const char* key) {
        const auto found = keys->find(key);
        return found == keys->end() ? std::string() : found->second;
      };
      if (value("Hidden") == "true" || value("Type") != "Application") continue;
      const auto program = DesktopEntry::program(*keys, searchPath);
      if (!program) continue;
      std::error_code canonicalError;
      const auto resolved = std::filesystem::canonical(*program, canonicalError);
      // Processes show the program's real file, so a launcher link is known by what it points to.
      const auto path = canonicalError ? program->string() : resolved.string();
      known.try_emplace(path, value("Name"));
      known.try_emplace("desktop:" + file.stem().string(), value("Name"));
    }
  }
  return known;
}

namespace TopAppsGrouping {

std::optional<std::string> launchedApplication(std::string_view cgroup) {
  // Version 2 has one line "0::<path>"; where version 1's hierarchies are mounted too, the systemd one names
  // the unit.
  std::string_view path;
  for (std::size_t start = 0; start < cgroup.size();) {
    const auto end = std::min(cgroup.find('\n', start), cgroup.size());
    const auto line = cgroup.substr(start, end - start);
    start = end + 1;
    const bool systemd = line.find(":name=systemd:") != std::string_view::npos;
    if (systemd || (line.starts_with("0::") && path.empty()))
      path = line.substr(line.find(':', line.find(':') + 1) + 1);
    if (systemd) break;
  }
  auto unit = path.substr(path.rfind('/') + 1);
  std::string_view kind;
  for (std::string_view suffix : {".scope", ".service"}) {
    if (unit.ends_with(suffix)) {
      kind = suffix;
      unit.remove_suffix(suffix.size());
    }
  }
  if (kind.empty()) return std::nullopt;
  // Unit names escape "-" and other bytes as \xNN; an unescaped "-" separates the name's parts.
  const auto unescaped = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
          std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
          std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
        i += 3;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  if (unit.starts_with("snap.")) {
    // snap.<snap>.<app>-<random>: the snap's desktop entries are named <snap>_<app>.
    const auto dash = unit.rfind('-');
    const auto name = unit.substr(5, dash == std::string_view::npos ? std::string_view::npos : dash - 5);
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return "desktop:" + unescaped(name.substr(0, dot)) + "_" + unescaped(name.substr(dot + 1));
  }
  if (!unit.starts_with("app-")) return std::nullopt;
  unit.remove_prefix(4);
  if (kind == ".service") {
    const auto at = unit.find('@');
    if (at != std::string_view::npos) unit = unit.substr(0, at);
  }
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= unit.size();) {
    const auto end = std::min(unit.find('-', start), unit.size());
    parts.push_back(unit.substr(start, end - start));
    start = end + 1;
  }
  // A scope ends in a random part; before the id there may be the launcher's name (gnome, kde, flatpak).
  if (kind == ".scope") {
    if (parts.size() < 2) return std::nullopt;
    parts.pop_back();
  }
  if (parts.back().empty() || parts.size() > 2) return std::nullopt;
  auto id = unescaped(parts.back());
  // An application the bus started: "dbus-:1.2-org.gnome.Nautilus".
  if (id.starts_with("dbus-:")) {
    const auto dash = id.find('-', 6);
    if (dash == std::string::npos) return std::nullopt;
    id.erase(0, dash + 1);
  }
  if (id.empty()) return std::nullopt;
  return "desktop:" + id;
}

TopAppsOwner owner(std::string_view path, const TopAppsKnownApps& knownApps) {
  using Kind = TopAppsOwner::Kind;
  // A program that a desktop entry starts is an application in its own right.
  if (!path.empty() && knownApps.contains(std::string(path))) return {Kind::app, std::string(path)};
  const auto parts = components(path);
  std::optional<std::size_t> outermostApp;
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (!parts[i].ends_with(".app")) continue;
    const auto candidate = joined(parts, i);
    if (knownApps.contains(candidate)) return {Kind::app, candidate};
    outermostApp = i;
  }
  if (outermostApp) return {Kind::app, joined(parts, *outermostApp)};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].ends_with(".xpc") && !parts[i].ends_with(".appex")) continue;
    for (std::size_t j = i; j-- > 0;) {
      if (parts[j].ends_with(".framework")) return {Kind::framework, parts[j].substr(0, parts[j].size() - 10)};
    }
    return {Kind::bundle, joined(parts, i)};
  }
  if (parts.empty()) return {Kind::program, std::string(path)};
  return {Kind::program, parts.back()};
}

bool countsAsApp(std::string_view path, const TopAppsKnownApps& knownApps) {
  if (knownApps.contains(std::string(path))) return true;
  if (path.find("/System/Applications/") != std::string_view::npos) return true;
  if (path.find("/Library/Developer/CoreSimulator/") != std::string_view::npos) return false;
  for (std::string_view prefix : {"/System/", "/Library/Apple/", "/usr/", "/bin/", "/sbin/", "/private/"}) {
    if (path.starts_with(prefix)) return false;
  }
  return true;
}

std::optional<std::string> bestMatch(std::string_view name, const std::vector<std::string>& candidates) {
  const std::string padded = " " + std::string(name) + " ";
  std::optional<std::string> best;
  std::size_t bestLength = 0;
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    if (padded.find(" " + candidate + " ") == std::string::npos) continue;
    const auto length = textunits::characterCount(candidate);
    if (!best || length > bestLength) {
      best = candidate;
      bestLength = length;
    }
  }
  return best;
}

std::string displayName(std::string_view name) {
  if (name.find(' ') != std::string_view::npos) return std::string(name);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto dot = name.find('.', start);
    const auto end = dot == std::string_view::npos ? name.size() : dot;
    if (end > start) parts.emplace_back(name.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return std::string(name);
  for (std::string_view head : {"com", "org", "net", "io", "app"}) {
    if (parts.front() == head) return parts.back();
  }
  return std::string(name);
}

}  // namespace TopAppsGrouping

namespace TopAppsRanking {

bool isOrderedBefore(const TopAppsUsage& a, const TopAppsUsage& b, TopAppsSort by) {
  const bool cpuFirst = by == TopAppsSort::cpu;
  if (cpuFirst && a.cpu != b.cpu) return a.cpu > b.cpu;
  if (a.memory != b.memory) return a.memory > b.memory;
  if (!cpuFirst && a.cpu != b.cpu) return a.cpu > b.cpu;
  return textunits::standardCompare(a.name, b.name) < 0;
}

std::vector<TopAppsUsage> top(const std::vector<TopAppsUsage>& usages, TopAppsSort by, std::int64_t limit) {
  if (limit <= 0) return {};
  auto sorted = usages;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [by](const TopAppsUsage& a, const TopAppsUsage& b) { return isOrderedBefore(a, b, by); });
  if (static_cast<std::uint64_t>(limit) < sorted.size()) sorted.resize(static_cast<std::size_t>(limit));
  return sorted;
}

std::vector<double> fractions(const std::vector<double>& values, double floor) {
  double scale = floor;
  for (double v : values) scale = std::max(scale, v);
  scale = std::max(scale, std::numeric_limits<double>::min());
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) {
    const double f = v / scale;
    out.push_back(!(f > 0) ? 0.0 : std::min(f, 1.0));
  }
  return out;
}

}  // namespace TopAppsRanking

namespace TopAppsText {

std::string cpu(double share, const std::string& locale) {
  if (share > 0 && share * 100 >= 0.05) return readertext::percent(share, share * 100 < 9.95 ? 1 : 0, locale);
  return readertext::percent(0, 0, locale);
}

std::string memory(std::uint64_t bytes, const std::string& locale) {
  const auto capped =
      std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  return readertext::bytes(capped, readertext::ByteUnits::binary, locale);
}

}  // namespace TopAppsText

std::unique_ptr<ProcessTable> makeProcProcessTable(std::filesystem::path procRoot, uid_t uid,
                                                   std::function<double()> clock, int cores) {
  return std::make_unique<ProcProcessTable>(std::move(procRoot), uid, std::move(clock), cores);
}

struct TopAppsProbe::Lookups {
  std::map<pid_t, std::string> namesByPID;
  std::map<std::string, TopAppsOwner> ownersByName;
  std::vector<std::string> names;
  std::map<pid_t, TopAppsOwner> ancestorOwners;
};

TopAppsProbe::TopAppsProbe(std::unique_ptr<ProcessTable> table) : table_(std::move(table)) {}

void TopAppsProbe::reset() {
  previous_.clear();
  previousTime_.reset();
}

std::optional<TopAppsOwner> TopAppsProbe::ownerOf(pid_t pid, Lookups& lookups, const TopAppsKnownApps& knownApps) {
  using Kind = TopAppsOwner::Kind;
  const auto path = table_->executablePath(pid);
  if (!path) return std::nullopt;
  auto appOwner = [&](const std::string& p) -> std::optional<TopAppsOwner> {
    auto o = TopAppsGrouping::owner(p, knownApps);
    if (o.kind == Kind::app && TopAppsGrouping::countsAsApp(o.identity, knownApps)) return o;
    return std::nullopt;
  };
  if (auto own = appOwner(*path)) return own;
  // Whatever runs in the unit the desktop launched an application in (a wrapper script's program, a
  // Flatpak's or a Snap's sandbox) is that application's.
  if (const auto group = table_->cgroup(pid)) {
    if (auto launched = TopAppsGrouping::launchedApplication(*group); launched && knownApps.contains(*launched))
      return TopAppsOwner{Kind::app, *launched};
  }
  if (const auto name = lookups.namesByPID.find(pid); name != lookups.namesByPID.end()) {
    if (const auto match = TopAppsGrouping::bestMatch(name->second, lookups.names)) return lookups.ownersByName[*match];
  }
  pid_t current = pid;
  for (int step = 0; step < 12; ++step) {
    const auto parent = table_->parent(current);
    if (!parent || *parent < 2) return TopAppsOwner::system();
    if (const auto known = lookups.ancestorOwners.find(*parent); known != lookups.ancestorOwners.end()) {
      return known->second;
    }
    if (const auto parentPath = table_->executablePath(*parent)) {
      if (auto own = appOwner(*parentPath)) {
        lookups.ancestorOwners[*parent] = *own;
        return own;
      }
    }
    current = *parent;
  }
  return TopAppsOwner::system();
}

std::pair<std::string, std::optional<std::string>> TopAppsProbe::nameAndBundle(const TopAppsOwner& owner,
                                                                               const TopAppsKnownApps& knownApps) {
  const auto key = owner.key();
  if (const auto cached = names_.find(key); cached != names_.end()) return cached->second;
  using Kind = TopAppsOwner::Kind;
  std::pair<std::string, std::optional<std::string>> result;
  if (owner.kind == Kind::app || owner.kind == Kind::bundle) {
    const auto known = knownApps.find(owner.identity);
    std::string name = known != knownApps.end() ? known->second : std::string();
    if (name.empty() && owner.identity.starts_with("desktop:")) name = owner.identity.substr(8);
    if (name.empty()) name = lastComponentWithoutExtension(owner.identity);
    result = {TopAppsGrouping::displayName(name), owner.identity};
  } else {
    result = {TopAppsGrouping::displayName(owner.identity), std::nullopt};
  }
  names_[key] = result;
  return result;
}

TopAppsSample TopAppsProbe::sample(const TopAppsKnownApps& knownApps,
                                   const std::vector<TopAppsRunningApp>& runningApps) {
  const double now = table_->now();
  const auto pids = table_->userProcesses();
  const double elapsed = previousTime_ ? now - *previousTime_ : 0.0;
  const int cores = std::max(1, table_->cores());
  const bool hasCPU = elapsed > 0.1 && elapsed < 60.0;

  Lookups lookups;
  for (const auto& app : runningApps) lookups.namesByPID[app.pid] = app.name;
  for (const auto& app : runningApps) {
    const auto path = table_->executablePath(app.pid);
    if (!path) continue;
    auto o = TopAppsGrouping::owner(*path, knownApps);
    if (o.kind == TopAppsOwner::Kind::app && TopAppsGrouping::countsAsApp(o.identity, knownApps)) {
      lookups.ownersByName[app.name] = o;
    }
  }
  for (const auto& [name, owner] : lookups.ownersByName) lookups.names.push_back(name);

  struct Group {
    TopAppsOwner owner;
    double cpu = 0;
    std::uint64_t memory = 0;
    std::int64_t processes = 0;
  };
  std::map<std::string, Group> groups;
  std::map<pid_t, Seen> seen;
  for (const pid_t pid : pids) {
    const auto usage = table_->usage(pid);
    if (!usage) continue;
    std::optional<TopAppsOwner> owner;
    std::optional<double> previousCpu;
    if (const auto before = previous_.find(pid);
        before != previous_.end() && before->second.started == usage->started) {
      owner = before->second.owner;
      previousCpu = before->second.cpuSeconds;
    } else {
      owner = ownerOf(pid, lookups, knownApps);
      if (!owner) continue;
    }
    seen[pid] = Seen{*owner, usage->cpuSeconds, usage->started};
    double share = 0;
    if (hasCPU && previousCpu && usage->cpuSeconds >= *previousCpu) {
      share = (usage->cpuSeconds - *previousCpu) / (elapsed * cores);
    }
    auto& group = groups[owner->key()];
    group.owner = *owner;
    group.cpu += share;
    group.memory += usage->footprint;
    group.processes += 1;
  }
  previous_ = std::move(seen);
  previousTime_ = now;

  TopAppsSample result;
  result.hasCPU = hasCPU;
  result.processCount = static_cast<std::int64_t>(previous_.size());
  for (const auto& [key, group] : groups) {
    auto [name, bundle] = nameAndBundle(group.owner, knownApps);
    result.usages.push_back(TopAppsUsage{key, name, bundle, std::min(group.cpu, 1.0), group.memory, group.processes});
  }
  return result;
}

}  // namespace quorvale
