#include "QuorvaleKit/devtools/ContainerEngineMonitor.h"

#include <algorithm>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace {

void launchDetached(const std::string& desktopEntry) {
  const auto gio = DevTool::firstExecutable({"/usr/bin/gio", "/usr/local/bin/gio", "/bin/gio"});
  if (gio) DevTool::launch(*gio, {"launch", desktopEntry});
}

}  // namespace

ContainerEngineMonitor::Services ContainerEngineMonitor::systemServices() {
  Services s;
  s.scan = [] { return ContainerEngine::scan(EngineHost::current()); };
  s.perform = [](EngineContainerAction action, const std::string& id, const std::string& cli,
                 const std::optional<std::string>& socket) {
    return ContainerEngine::perform(action, id, cli, socket);
  };
  s.findApplication = [](const std::string& desktopId) {
    return ContainerEngine::findDesktopEntry(desktopId, EngineHost::current());
  };
  // Desktop launchers cannot keep an application in the background; both ways simply launch it.
  s.openApplication = [](const App& app, bool) { launchDetached(app.url); };
  return s;
}

ContainerEngineMonitor::ContainerEngineMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "quorvale.engine",
               {.plan = [this](const Wanted&) { return plan(); },
                .next = [this](const Look&, const Wanted&) { return starting_ ? kStartingInterval : kInterval; },
                .landed = [this](const Look& look) { apply(look.outcome, look.generation); }}) {}

ContainerEngineMonitor& ContainerEngineMonitor::shared() {
  return KitContext::required().service<ContainerEngineMonitor>([](KitContext& kit) {
    return std::make_unique<ContainerEngineMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

std::function<ContainerEngineMonitor::Look()> ContainerEngineMonitor::plan() {
  if (isDemo_) return {};
  return [scan = services_.scan, generation = ++asked_] { return Look{generation, scan()}; };
}

void ContainerEngineMonitor::apply(const ContainerEngineScan& outcome, std::int64_t generation) {
  if (isDemo_) return;
  const auto appBefore = app_;
  bool didChange = false;
  auto setEngine = [&](Engine e) {
    if (engine_ != e) {
      engine_ = e;
      didChange = true;
    }
  };
  auto setContainers = [&](std::vector<EngineContainer> list) {
    if (containers_ != list) {
      containers_ = std::move(list);
      didChange = true;
    }
  };
  using O = ContainerEngineScan::Outcome;
  switch (outcome.outcome) {
    case O::running: {
      note(outcome.cli, outcome.kind, outcome.socket);
      auto list = outcome.containers;
      EngineContainer::sort(list);
      setEngine(Engine::running);
      setContainers(std::move(list));
      break;
    }
    case O::stopped:
      note(outcome.cli, outcome.kind, outcome.socket);
      setEngine(Engine::stopped);
      setContainers({});
      break;
    case O::notInstalled:
      note(std::nullopt, ContainerEngineKind::other, std::nullopt);
      setEngine(app_ ? Engine::stopped : Engine::notInstalled);
      setContainers({});
      break;
    case O::noAnswer:
      // Before the first real answer a silent engine shows as stopped; later the last known state stays.
      if (engine_ == Engine::unknown) {
        setEngine(Engine::stopped);
        setContainers({});
      }
      break;
  }
  if (app_ != appBefore) didChange = true;
  for (auto it = settling_.begin(); it != settling_.end();) {
    if (it->second <= generation) {
      if (actions_.erase(it->first)) didChange = true;
      it = settling_.erase(it);
    } else {
      ++it;
    }
  }
  if (starting_ && !(engine_ != Engine::running && loop_.now() - startedAt_ <= kStartingLimit)) {
    starting_ = false;
    didChange = true;
    service_.paceChanged();
  }
  if (didChange) changed();
}

void ContainerEngineMonitor::note(const std::optional<std::string>& cli, ContainerEngineKind kind,
                                  const std::optional<std::string>& socket) {
  cli_ = cli;
  socket_ = socket;
  if (kind_ == kind && app_) return;
  kind_ = kind;
  std::optional<App> found;
  for (const auto& entry : ContainerEngine::applications(kind)) {
    if (auto url = services_.findApplication(entry.desktopId)) {
      found = App{entry.name, *url};
      break;
    }
  }
  app_ = found;  // published with the rest of the outcome when it changed
}

void ContainerEngineMonitor::request(EngineContainerAction action, const EngineContainer& container) {
  if (actions_.contains(container.id)) return;
  actions_[container.id] = action;
  failures_.erase(container.id);
  if (isDemo_) {
    changed();
    imitate(action, container);
    return;
  }
  if (!cli_) {
    actions_.erase(container.id);
    changed();
    return;
  }
  changed();
  service_.perform([this, perform = services_.perform, action, id = container.id, cli = *cli_, socket = socket_] {
    auto error = perform(action, id, cli, socket);
    return std::function<void()>([this, id, error] { finishAction(id, error); });
  });
}

void ContainerEngineMonitor::finishAction(const std::string& id, const std::optional<std::string>& error) {
  if (error) recordFailure(id, EngineContainerFailure::fromMessage(*error));
  // The look that settles the action is the next one asked: now, or after the one under way.
  const auto before = asked_;
  service_.readAgain();
  settling_[id] = asked_ != before ? asked_ : asked_ + 1;
}

void ContainerEngineMonitor::recordFailure(const std::string& id, const EngineContainerFailure& failure) {
  const TimePoint t = loop_.now();
  failures_[id] = failure;
  failureTimes_[id] = t;
  changed();
  loop_.schedule(t + kFailureShown, 0, guard_.guarded([this, id, t] {
    auto& m = *this;
    const auto it = m.failureTimes_.find(id);
    if (it == m.failureTimes_.end() || it->second != t) return;  // a newer failure runs its own time
    m.failureTimes_.erase(it);
    m.failures_.erase(id);
    m.changed();
  }));
}

void ContainerEngineMonitor::imitate(EngineContainerAction action, const EngineContainer& container) {
  loop_.schedule(loop_.now() + kDemoActionTime, 0, guard_.guarded([this, action, container] {
    auto& m = *this;
    if (!m.isDemo_) return;
    EngineContainer copy = container;
    if (action == EngineContainerAction::stop) {
      copy.state = EngineContainer::State::exited;
      copy.status = "Exited (0) Less than a second ago";
    } else {
      copy.state = EngineContainer::State::running;
      copy.status = "Up Less than a second";
    }
    for (auto& c : m.containers_)
      if (c.id == container.id) c = copy;
    EngineContainer::sort(m.containers_);
    m.actions_.erase(container.id);
    m.changed();
  }));
}

void ContainerEngineMonitor::startEngine() {
  if (!app_) return;
  services_.openApplication(*app_, false);
  starting_ = true;
  startedAt_ = loop_.now();
  service_.paceChanged();
  changed();
}

void ContainerEngineMonitor::openEngineApp() {
  if (app_) services_.openApplication(*app_, true);
}

std::vector<EngineContainer> ContainerEngineMonitor::runningContainers() const {
  std::vector<EngineContainer> out;
  std::copy_if(containers_.begin(), containers_.end(), std::back_inserter(out),
               [](const EngineContainer& c) { return c.state == EngineContainer::State::running; });
  return out;
}

void ContainerEngineMonitor::showDemo(const std::optional<std::vector<EngineContainer>>& containers, Engine engine) {
  isDemo_ = containers.has_value();
  actions_.clear();
  failures_.clear();
  if (containers) {
    containers_ = *containers;
    EngineContainer::sort(containers_);
    engine_ = engine;
    app_ = App{"Docker Desktop", "/usr/share/applications/docker-desktop.desktop"};
  } else {
    containers_.clear();
    engine_ = Engine::unknown;
    app_.reset();
  }
  changed();
  if (!containers && service_.hasDemand()) service_.readNow();
}

}  // namespace quorvale
