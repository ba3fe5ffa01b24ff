#include "tools/probe/KitProbe.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "QuorvaleKit/aiusage/AIUsageEngine.h"
#include "QuorvaleKit/calendar/CalendarAgenda.h"
#include "QuorvaleKit/calendar/CalendarMonthEvents.h"
#include "QuorvaleKit/devices/ConnectedDevices.h"
#include "QuorvaleKit/devices/NetworkConnection.h"
#include "QuorvaleKit/devices/Storage.h"
#include "QuorvaleKit/devtools/ContainerEngineMonitor.h"
#include "QuorvaleKit/devtools/EndpointWatch.h"
#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/github/GitHubActionsMonitor.h"
#include "QuorvaleKit/github/GitHubContributionsMonitor.h"
#include "QuorvaleKit/github/GitHubPullsMonitor.h"
#include "QuorvaleKit/localdev/LocalServers.h"
#include "QuorvaleKit/localdev/Repositories.h"
#include "QuorvaleKit/localdev/ShellCommandRunner.h"
#include "QuorvaleKit/media/NowPlayingMonitor.h"
#include "QuorvaleKit/media/linux/BridgeLauncher.h"
#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"
#include "QuorvaleKit/power/MacBattery.h"
#include "QuorvaleKit/power/SystemStatsSampler.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kDemandKey = "kit-probe";

template <class T>
Json optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string_view accessName(AgendaAccess access) {
  switch (access) {
    case AgendaAccess::unknown:
      return "unknown";
    case AgendaAccess::notAsked:
      return "notAsked";
    case AgendaAccess::denied:
      return "denied";
    case AgendaAccess::granted:
      return "granted";
  }
  return "unknown";
}

std::string_view engineName(ContainerEngineMonitor::Engine engine) {
  using E = ContainerEngineMonitor::Engine;
  switch (engine) {
    case E::unknown:
      return "unknown";
    case E::notInstalled:
      return "notInstalled";
    case E::stopped:
      return "stopped";
    case E::running:
      return "running";
  }
  return "unknown";
}

Json accountJson(const GitHubAccountState& state) {
  Json out{{"account", toString(state.kind())}};
  if (!state.message().empty()) out["message"] = state.message();
  return out;
}

Json eventsJson(const std::vector<AgendaEvent>& events) {
  Json out = Json::array();
  for (const auto& event : events) {
    out.push_back({{"title", event.title},
                   {"start", event.start},
                   {"end", event.end},
                   {"allDay", event.isAllDay},
                   {"calendar", event.calendarTitle}});
  }
  return out;
}

Json repositoryJson(const RepositoryState& state) {
  Json out{{"read", state.read}};
  if (state.status) {
    out["branch"] = optional(state.status->branch);
    out["upstream"] = optional(state.status->upstream);
    out["ahead"] = state.status->ahead;
    out["behind"] = state.status->behind;
    out["changes"] = state.status->changeCount;
    out["untracked"] = state.status->untrackedCount;
    out["conflicts"] = state.status->conflictCount;
  }
  if (state.operation) out["operation"] = rawValue(*state.operation);
  if (state.problem) out["problem"] = state.problem->title();
  return out;
}

Json aiUsageJson(const AIUsageSnapshot& snapshot) {
  Json installed = Json::array();
  for (const auto tool : snapshot.installed) installed.push_back(AIUsageTools::rawValue(tool));
  Json reports = Json::object();
  for (const auto& [tool, report] : snapshot.reports) {
    Json limits = Json::array();
    for (const auto& limit : report.limits) {
      limits.push_back({{"name", optional(limit.name)},
                        {"used", limit.used},
                        {"windowMinutes", optional(limit.windowMinutes)},
                        {"resetsAt", optional(limit.resetsAt)}});
    }
    reports[std::string(AIUsageTools::rawValue(tool))] = {{"plan", optional(report.plan)}, {"limits", limits}};
  }
  Json counted = Json::array();
  for (const auto tool : snapshot.counted) counted.push_back(AIUsageTools::rawValue(tool));
  return {{"looked", snapshot.looked}, {"installed", installed}, {"reports", reports}, {"counted", counted}};
}

// A snapshot's fields on one line each, nested values as compact JSON cut to a readable length.
std::string fieldText(const Json& value) {
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  constexpr std::size_t kLimit = 240;
  if (text.size() > kLimit) text = text.substr(0, kLimit) + "…";
  return text;
}

}  // namespace

// One started service: how to tell it has published, its snapshot, and how to let it go.
struct KitProbe::Service {
  std::string name;
  std::function<bool()> published;
  std::function<Json()> snapshot;
  // Withdraws the demand; the context lets the service go when it ends.
  std::function<void()> release;
  // The demand on a service with demand tokens; release() drops it.
  DemandToken token;
  std::vector<Subscription> subscriptions;
  bool told = false;
};

namespace {

// A service on the published-state shape, watched the same way whatever it publishes: told on each
// publication, done once it has published, its snapshot drawn from its state.
template <class Monitor, class Snapshot, class... Demand>
void watchShape(KitProbe::Service& s, Monitor& monitor, Snapshot snapshot, const std::function<void()>& tell,
                Demand&&... demand) {
  Monitor* m = &monitor;
  s.subscriptions.push_back(m->observe([tell, m] {
    if (m->hasPublished()) tell();
  }));
  s.token = m->demand(std::forward<Demand>(demand)...);
  s.published = [m] { return m->hasPublished(); };
  s.snapshot = [m, snapshot = std::move(snapshot)] { return Json(snapshot(m->state())); };
  s.release = [&s] { s.token.reset(); };
}

}  // namespace

std::string kitProbeUsage() {
  std::string names;
  for (const auto name : KitProbe::serviceNames()) names += fmt::format("{}{}", names.empty() ? "" : ", ", name);
  return fmt::format(
      "usage: quorvale-kit-probe [--only NAME[,NAME]] [--json] [--seconds N] [--url ADDRESS] [--shell-runs R]\n"
      "                          [FOLDER...]\n"
      "Starts the kit's data services on this machine, waits until each has published or N seconds\n"
      "(20 unless told) have passed, and prints what each one shows. FOLDERs are the repositories to\n"
      "read (the current folder when none is given); ADDRESS is the web address the endpoint watch\n"
      "checks (a closed port on this machine unless told). R shell commands (none unless told) wait\n"
      "beside the services all the while, so the thread count covers them. Nothing is asked of the network.\n"
      "Services: {}\n",
      names);
}

std::expected<KitProbeOptions, std::string> parseKitProbeOptions(const std::vector<std::string>& arguments) {
  KitProbeOptions options;
  const auto& known = KitProbe::serviceNames();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--only") {
      const auto list = value();
      if (!list) return std::unexpected("--only needs a list of service names");
      for (const auto piece : textpieces::split(*list, ",", textpieces::Empty::drop)) {
        std::string name(piece);
        if (std::find(known.begin(), known.end(), name) == known.end())
          return std::unexpected(fmt::format("no service is called \u201c{}\u201d", name));
        options.only.push_back(std::move(name));
      }
      if (options.only.empty()) return std::unexpected("--only needs a list of service names");
    } else if (argument == "--seconds") {
      const auto text = value();
      double seconds = 0;
      if (!text) return std::unexpected("--seconds needs a number");
      const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
      if (error != std::errc() || end != text->data() + text->size() || !(seconds > 0 && seconds <= 3600))
        return std::unexpected("--seconds needs a number of seconds between 0 and 3600");
      options.seconds = seconds;
    } else if (argument == "--shell-runs") {
      const auto text = value();
      std::size_t runs = 0;
      if (!text) return std::unexpected("--shell-runs needs a number");
      const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), runs);
      if (error != std::errc() || end != text->data() + text->size() || runs > 64)
        return std::unexpected("--shell-runs needs a number of runs between 0 and 64");
      options.shellRuns = runs;
    } else if (argument == "--url") {
      const auto text = value();
      if (!text || text->empty()) return std::unexpected("--url needs a web address");
      options.url = *text;
    } else if (argument.starts_with("-")) {
      return std::unexpected(fmt::format("unknown option \u201c{}\u201d", argument));
    } else {
      options.repositories.push_back(argument);
    }
  }
  return options;
}

const std::vector<std::string_view>& KitProbe::serviceNames() {
  static const std::vector<std::string_view> names{
      "system-stats",    "battery",      "accessory-batteries", "connected-devices",    "network",    "startup-disk",
      "external-drives", "github-pulls", "github-actions",      "github-contributions", "containers", "endpoints",
      "local-servers",   "repositories", "calendar-agenda",     "calendar-month",       "ai-usage",   "now-playing",
      "lyrics",
  };
  return names;
}

KitProbe::KitProbe(KitContext& kit, KitProbeOptions options)
    : kit_(kit), loop_(kit.loop()), options_(std::move(options)) {}

KitProbe::~KitProbe() {
  if (deadline_) deadline_->cancel();
  shellRunner_.reset();
  while (!services_.empty()) {
    auto& service = *services_.back();
    if (service.release) service.release();
    service.subscriptions.clear();
    service.published = nullptr;
    service.snapshot = nullptr;
    services_.pop_back();
  }
}

void KitProbe::start(std::function<void()> finished) {
  finished_ = std::move(finished);
  deadline_ = loop_.schedule(loop_.now() + options_.seconds, 0, [this] { finish(); });
  for (const auto name : serviceNames()) {
    const bool chosen =
        options_.only.empty() || std::find(options_.only.begin(), options_.only.end(), name) != options_.only.end();
    if (chosen) add(std::string(name));
  }
  if (options_.shellRuns > 0) {
    shellRunner_ = std::make_unique<ShellCommandRunner>(loop_);
    // Not the user's shell and startup files: the runs only wait, and end with the probe.
    shellRunner_->shellPath = "/bin/sh";
    shellRunner_->readsStartupFiles = false;
    for (std::size_t i = 0; i < options_.shellRuns; ++i) {
      ShellCommand command;
      command.id = Uuid::random();
      command.command = fmt::format("echo waiting; exec sleep {}", std::ceil(options_.seconds) + 120);
      command.folder = std::filesystem::temp_directory_path().string();
      command.timeLimit = options_.seconds + 120;
      shellRunner_->start(command);
    }
  }
  started_ = true;
  // Every answer may already be in (a service that read synchronously); look once the loop turns.
  loop_.post([this] { told(); });
}

void KitProbe::told() {
  if (done_ || !started_) return;
  for (const auto& service : services_) {
    if (!service->told && !service->published()) return;
  }
  finish();
}

void KitProbe::finish() {
  if (done_) return;
  done_ = true;
  if (deadline_) deadline_->cancel();
  if (finished_) finished_();
}

std::vector<KitProbe::Report> KitProbe::reports() const {
  std::vector<Report> out;
  for (const auto& service : services_) {
    out.push_back({service->name, service->told || service->published(), service->snapshot()});
  }
  return out;
}

std::size_t KitProbe::shellRunsAlive() const { return shellRunner_ ? shellRunner_->running().size() : 0; }

std::vector<std::string> KitProbe::pauses() const {
  std::vector<std::string> out;
  for (const auto pause : kit_.activity().pauses()) out.emplace_back(rawValue(pause));
  return out;
}

void KitProbe::add(const std::string& name) {
  auto service = std::make_unique<Service>();
  Service& s = *service;
  s.name = name;
  const auto tell = [this, &s] {
    s.told = true;
    told();
  };

  if (name == "system-stats") {
    watchShape(
        s, SystemStatsSampler::shared(),
        [](const SystemStatsSampler::State& state) {
          const auto& r = state.reading;
          return Json{{"cpu", optional(r.cpu)},
                      {"cpuUser", optional(r.cpuUser)},
                      {"cpuSystem", optional(r.cpuSystem)},
                      {"cores", r.cores.size()},
                      {"memoryUsed", optional(r.memoryUsed)},
                      {"memoryTotal", r.memoryTotal},
                      {"swapUsed", r.swapUsed},
                      {"down", optional(r.down)},
                      {"up", optional(r.up)},
                      {"gpu", optional(r.gpu)},
                      {"diskFree", optional(r.diskFree)},
                      {"diskTotal", optional(r.diskTotal)}};
        },
        tell, SystemStatsSampler::Demand(SystemStatsParts::all, 1.0, false));
  } else if (name == "battery") {
    watchShape(
        s, MacBatteryMonitor::shared(),
        [](const MacBatteryStatus& b) {
          return Json{{"hasBattery", b.hasBattery},
                      {"percent", b.percent},
                      {"charging", b.isCharging},
                      {"pluggedIn", b.isPluggedIn},
                      {"full", b.isFullyCharged},
                      {"minutesToFull", optional(b.minutesToFull)},
                      {"minutesToEmpty", optional(b.minutesToEmpty)},
                      {"lowPowerMode", b.isLowPowerMode},
                      {"adapterWatts", optional(b.adapterWatts)},
                      {"summary", b.summary()}};
        },
        tell);
  } else if (name == "accessory-batteries") {
    watchShape(
        s, AccessoryBatteryMonitor::shared(),
        [](const AccessoryBatteryMonitor::State& state) {
          Json devices = Json::array();
          for (const auto& device : state) {
            Json parts = Json::array();
            for (const auto& part : device.parts)
              parts.push_back({{"percent", part.percent}, {"charging", part.isCharging}});
            devices.push_back({{"name", device.name}, {"kind", rawValue(device.kind)}, {"parts", parts}});
          }
          return Json{{"devices", devices}};
        },
        tell);
  } else if (name == "connected-devices") {
    watchShape(
        s, ConnectedDevicesMonitor::shared(),
        [](const ConnectedDevicesMonitor::State& state) {
          Json devices = Json::array();
          for (const auto& device : state) {
            const auto level = device.summaryLevel();
            devices.push_back({{"name", device.name},
                               {"kind", ConnectedDeviceKinds::rawValue(device.kind)},
                               {"percent", level ? Json(level->percent) : Json(nullptr)}});
          }
          return Json{{"devices", devices}};
        },
        tell);
  } else if (name == "network") {
    watchShape(
        s, NetworkConnectionMonitor::shared(),
        [](const NetworkConnectionMonitor::State& c) {
          if (!c) return Json{{"connection", nullptr}};
          return Json{{"online", c->isOnline},
                      {"medium", NetworkConnection::rawValue(c->medium)},
                      {"expensive", c->isExpensive},
                      {"constrained", c->isConstrained},
                      {"title", c->title()}};
        },
        tell);
  } else if (name == "startup-disk") {
    watchShape(
        s, StartupDiskMonitor::shared(),
        [](const StartupDiskMonitor::State& space) {
          if (!space) return Json{{"space", nullptr}};
          return Json{{"name", space->name},
                      {"free", space->free},
                      {"total", space->total},
                      {"empty", space->empty},
                      {"freeText", StorageSizeText::text(space->free)}};
        },
        tell);
  } else if (name == "external-drives") {
    ExternalDrivesMonitor* m = &ExternalDrivesMonitor::shared();
    watchShape(
        s, *m,
        [m](const ExternalDrivesMonitor::State& state) {
          Json drives = Json::array();
          for (const auto& drive : state) {
            drives.push_back(
                {{"name", drive.name}, {"mountPoint", drive.url}, {"free", drive.free}, {"total", drive.total}});
          }
          return Json{{"running", m->isRunning()}, {"drives", drives}};
        },
        tell);
  } else if (name == "github-pulls") {
    watchShape(
        s, GitHubPullsMonitor::shared(),
        [](const GitHubPullsMonitor::State& state) {
          Json out = accountJson(state.account);
          out["login"] = optional(state.login);
          out["reviews"] = state.reviewTotal;
          out["mine"] = state.mineTotal;
          return out;
        },
        tell);
  } else if (name == "github-actions") {
    watchShape(
        s, GitHubActionsMonitor::shared(),
        [](const GitHubActionsMonitor::State& state) {
          Json out = accountJson(state.account);
          out["runs"] = state.runs.size();
          out["repositories"] = state.repositories.size();
          return out;
        },
        tell);
  } else if (name == "github-contributions") {
    watchShape(
        s, GitHubContributionsMonitor::shared(),
        [](const GitHubContributionsMonitor::State& state) {
          Json out = accountJson(state.account);
          const auto& c = state.contributions;
          out["login"] = c ? Json(c->login) : Json(nullptr);
          out["total"] = c ? Json(c->total) : Json(nullptr);
          return out;
        },
        tell);
  } else if (name == "containers") {
    watchShape(
        s, ContainerEngineMonitor::shared(),
        [](const ContainerEngineMonitor::State& state) {
          Json containers = Json::array();
          for (const auto& c : state.containers) {
            containers.push_back({{"name", c.name}, {"image", c.image}, {"status", c.status}});
          }
          return Json{{"engine", engineName(state.engine)}, {"containers", containers}};
        },
        tell);
  } else if (name == "endpoints") {
    watchShape(
        s, EndpointWatch::shared(),
        [](const EndpointWatch::State& state) {
          Json states = Json::object();
          for (const auto& [url, health] : state) {
            const auto verdict = verdictOf(health);
            states[url] = {{"verdict", verdict == EndpointVerdict::up         ? "up"
                                       : verdict == EndpointVerdict::down     ? "down"
                                       : verdict == EndpointVerdict::checking ? "checking"
                                                                              : "unknown"},
                           {"offline", health.offline},
                           {"status", health.verdict ? optional(health.verdict->status) : Json(nullptr)}};
          }
          return Json{{"addresses", states}};
        },
        tell, EndpointWatch::Addresses{options_.url});
  } else if (name == "local-servers") {
    watchShape(
        s, LocalServersMonitor::shared(),
        [](const LocalServersMonitor::State& state) {
          Json servers = Json::array();
          for (const auto& server : state.servers) {
            servers.push_back(
                {{"name", server.displayName()}, {"address", server.address()}, {"service", server.isService}});
          }
          return Json{{"scanned", state.scanned}, {"servers", servers}};
        },
        tell);
  } else if (name == "repositories") {
    std::vector<std::string> folders;
    for (const auto& folder : options_.repositories) {
      std::error_code error;
      auto absolute = std::filesystem::absolute(folder, error).lexically_normal();
      // "." reads as "/here/", which names a different demand from "/here".
      if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
      folders.push_back(error ? folder : absolute.string());
    }
    if (folders.empty()) {
      std::error_code error;
      folders.push_back(std::filesystem::current_path(error).string());
    }
    RepositoriesMonitor* m = &RepositoriesMonitor::shared();
    watchShape(
        s, *m,
        [m](const RepositoriesMonitor::State& state) {
          Json states = Json::object();
          for (const auto& [folder, repository] : state.states) states[folder] = repositoryJson(repository);
          return Json{{"git", optional(m->git())}, {"repositories", states}};
        },
        tell, RepositoriesMonitor::Folders{folders.begin(), folders.end()});
    // Published once every folder asked for has been read, or git is missing.
    s.published = [m, folders] {
      if (m->hasGit() == false) return true;
      return std::all_of(folders.begin(), folders.end(), [m](const std::string& folder) {
        const auto it = m->states().find(folder);
        return it != m->states().end() && (it->second.read || it->second.problem);
      });
    };
  } else if (name == "calendar-agenda" || name == "calendar-month") {
    CalendarEventsMonitor& monitor = name == "calendar-agenda"
                                         ? static_cast<CalendarEventsMonitor&>(CalendarAgenda::shared())
                                         : static_cast<CalendarEventsMonitor&>(CalendarMonthEvents::shared());
    watchShape(
        s, monitor,
        [](const CalendarEventsMonitor::State& state) {
          return Json{
              {"access", accessName(state.access)}, {"read", state.hasRead}, {"events", eventsJson(state.events)}};
        },
        tell);
  } else if (name == "ai-usage") {
    AIUsageEngine::Configuration configuration{
        {AIUsageTools::allCases.begin(), AIUsageTools::allCases.end()}, "quorvale-kit-probe", "Kit probe"};
    // The Codex ask starts the tool itself, which may reach its service: the probe only reads logs.
    auto& engine = kit_.service<AIUsageEngine>([&](KitContext& kit) {
      return std::make_unique<AIUsageEngine>(std::move(configuration), kit.loop(), kit.activity());
    });
    watchShape(s, engine, aiUsageJson, tell, AIUsageEngine::Demand{AIUsageEngine::Demand::Tokens::always, false});
  } else if (name == "now-playing") {
    const bool hasBridge = BridgeLauncher::installedBridge().has_value();
    NowPlayingMonitor* m = &NowPlayingMonitor::shared();
    watchShape(
        s, *m,
        [m, hasBridge](const NowPlayingMonitor::State& state) {
          Json sources = Json::array();
          for (const auto& source : state.sources) {
            sources.push_back({{"title", source.title},
                               {"artist", optional(source.artist)},
                               {"app", optional(source.appName)},
                               {"playing", source.isPlaying}});
          }
          const auto feed = m->feed();
          return Json{{"bridge", hasBridge ? (feed.bridgeFailed    ? "failed"
                                              : feed.bridgeRunning ? "running"
                                                                   : "stopped")
                                           : "not installed"},
                      {"sources", sources}};
        },
        tell);
    s.release = [&s, m] {
      s.token.reset();
      // At once: the withdrawn demand would stop the bridge only when the loop turns again.
      m->stop();
    };
  } else if (name == "lyrics") {
    // Lyrics come only from the lyrics service over the network and need no account: nothing to start.
    s.published = [] { return true; };
    s.snapshot = [] { return Json{{"account", "none needed"}, {"network", "not asked"}}; };
  }
  services_.push_back(std::move(service));
}

std::string KitProbe::text(const std::vector<Report>& reports, double seconds, const std::vector<std::string>& pauses) {
  std::string out;
  if (!pauses.empty()) {
    std::string reasons;
    for (const auto& pause : pauses) reasons += fmt::format("{}{}", reasons.empty() ? "" : ", ", pause);
    out += fmt::format("(the session rests: {}; services wait for it)\n", reasons);
  }
  for (const auto& report : reports) {
    out += report.published ? fmt::format("{}: published\n", report.name)
                            : fmt::format("{}: published nothing within {:g} s\n", report.name, seconds);
    for (const auto& [field, value] : report.snapshot.items())
      out += fmt::format("  {}: {}\n", field, fieldText(value));
  }
  return out;
}

Json KitProbe::json(const std::vector<Report>& reports, double seconds, const std::vector<std::string>& pauses) {
  Json services = Json::array();
  for (const auto& report : reports) {
    services.push_back({{"name", report.name}, {"published", report.published}, {"snapshot", report.snapshot}});
  }
  return {{"seconds", seconds}, {"pauses", pauses}, {"services", services}};
}

}  // namespace quorvale

namespace {

// The last guard against a hang: a main thread held up past the deadline, or a service that does not let
// go within this long after it, ends the program with a line saying so.
constexpr unsigned kGraceSeconds = 60;

// The process's threads now, as the kernel counts them; 0 when it does not say.
int threadsNow() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
  return 0;
}

extern "C" void tookTooLong(int) {
  constexpr char message[] = "quorvale-kit-probe: a service held the program up past its deadline\n";
  (void)!write(STDERR_FILENO, message, sizeof message - 1);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvale;
  const auto options = parseKitProbeOptions({argv + 1, argv + argc});
  if (!options) {
    std::fprintf(stderr, "quorvale-kit-probe: %s\n%s", options.error().c_str(), kitProbeUsage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kitProbeUsage().c_str(), stdout);
    return 0;
  }
  // Nothing leaves for the network: every client the services start (gh, curl) goes through a proxy
  // on a closed local port, so a signed-in account reads as offline instead of being asked.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    setenv(name, "http://127.0.0.1:9", 1);
  for (const char* name : {"no_proxy", "NO_PROXY"}) setenv(name, "localhost,127.0.0.1,::1", 1);

  signal(SIGALRM, tookTooLong);
  alarm(static_cast<unsigned>(std::ceil(options->seconds)) + kGraceSeconds);

  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);
  int status = 0;
  // The most threads at once while the services start and read.
  int threadsAtPeak = threadsNow();
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { threadsAtPeak = std::max(threadsAtPeak, threadsNow()); });
  sampler.start(10);
  {
    // Owns the loop and the activity monitor; what the services leave goes with it, before the application.
    KitContext kit;
    KitProbe probe(kit, *options);
    probe.start([&] {
      threadsAtPeak = std::max(threadsAtPeak, threadsNow());
      const auto reports = probe.reports();
      const auto pauses = probe.pauses();
      std::string out;
      if (options->json) {
        auto json = KitProbe::json(reports, options->seconds, pauses);
        json["threadsAtPeak"] = threadsAtPeak;
        json["contextServices"] = kit.serviceCount();
        if (options->shellRuns > 0) json["shellRunsAlive"] = probe.shellRunsAlive();
        out = json.dump(2) + "\n";
      } else {
        out = KitProbe::text(reports, options->seconds, pauses) +
              fmt::format("(threads at the peak: {})\n(services in the kit context: {})\n", threadsAtPeak,
                          kit.serviceCount());
        if (options->shellRuns > 0) out += fmt::format("(shell runs still running: {})\n", probe.shellRunsAlive());
      }
      std::fputs(out.c_str(), stdout);
      std::fflush(stdout);
      QCoreApplication::quit();
    });
    status = app.exec();
  }
  alarm(0);
  return status;
}
