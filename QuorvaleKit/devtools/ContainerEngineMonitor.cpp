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
      service_(
          loop, activity, "kit.containers",
          {.plan = [this](const Wanted&) { return plan(); },
           .next = [](const State& state, const Wanted&) { return state.starting ? kStartingInterval : kInterval; },
           .fold = [this](const State& state, const Look& look) { return fold(state, look); }}) {}

ContainerEngineMonitor::State ContainerEngineMonitor::demoState(std::vector<EngineContainer> containers,
                                                                Engine engine) {
  State state;
  state.containers = std::move(containers);
  EngineContainer::sort(state.containers);
  state.engine = engine;
  state.app = App{"Docker Desktop", "/usr/share/applications/docker-desktop.desktop"};
  return state;
}

ContainerEngineMonitor& ContainerEngineMonitor::shared() {
  return KitContext::required().service<ContainerEngineMonitor>([](KitContext& kit) {
    return std::make_unique<ContainerEngineMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

std::function<ContainerEngineMonitor::Look()> ContainerEngineMonitor::plan() {
  return [scan = services_.scan, generation = ++asked_] { return Look{generation, scan()}; };
}

ContainerEngineMonitor::State ContainerEngineMonitor::fold(const State& state, const Look& look) {
  const auto& outcome = look.outcome;
  State next = state;
  using O = ContainerEngineScan::Outcome;
  switch (outcome.outcome) {
    case O::running: {
      next.app = note(outcome.cli, outcome.kind, outcome.socket, state.app);
      auto list = outcome.containers;
      EngineContainer::sort(list);
      next.engine = Engine::running;
      next.containers = std::move(list);
      break;
    }
    case O::stopped:
      next.app = note(outcome.cli, outcome.kind, outcome.socket, state.app);
      next.engine = Engine::stopped;
      next.containers.clear();
      break;
    case O::notInstalled:
      next.app = note(std::nullopt, ContainerEngineKind::other, std::nullopt, state.app);
      next.engine = next.app ? Engine::stopped : Engine::notInstalled;
      next.containers.clear();
      break;
    case O::noAnswer:
      // Before the first real answer a silent engine shows as stopped; later the last known state stays.
      if (next.engine == Engine::unknown) {
        next.engine = Engine::stopped;
        next.containers.clear();
      }
      break;
  }
  for (auto it = settling_.begin(); it != settling_.end();) {
    if (it->second <= look.generation) {
      next.actions.erase(it->first);
      it = settling_.erase(it);
    } else {
      ++it;
    }
  }
  // The pace follows the state: the next look comes at the usual interval once this one lands.
  if (next.starting && !(next.engine != Engine::running && loop_.now() - startedAt_ <= kStartingLimit)) {
    next.starting = false;
  }
  return next;
}

std::optional<ContainerEngineMonitor::App> ContainerEngineMonitor::note(const std::optional<std::string>& cli,
                                                                        ContainerEngineKind kind,
                                                                        const std::optional<std::string>& socket,
                                                                        const std::optional<App>& app) {
  cli_ = cli;
  socket_ = socket;
  if (kind_ == kind && app) return app;
  kind_ = kind;
  for (const auto& entry : ContainerEngine::applications(kind)) {
    if (auto url = services_.findApplication(entry.desktopId)) return App{entry.name, *url};
  }
  return std::nullopt;
}

void ContainerEngineMonitor::request(EngineContainerAction action, const EngineContainer& asked) {
  // A copy: callers pass a container of the published list, which the publications below replace.
  const EngineContainer container = asked;
  if (actions().contains(container.id)) return;
  State next = state();
  next.actions[container.id] = action;
  next.failures.erase(container.id);
  if (demo()) {
    service_.publish(std::move(next));
    imitate(action, container);
    return;
  }
  if (!cli_) {
    next.actions.erase(container.id);
    service_.publish(std::move(next));
    return;
  }
  service_.publish(std::move(next));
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
  State next = state();
  next.failures[id] = failure;
  failureTimes_[id] = t;
  service_.publish(std::move(next));
  loop_.schedule(t + kFailureShown, 0, guard_.guarded([this, id, t] {
    const auto it = failureTimes_.find(id);
    if (it == failureTimes_.end() || it->second != t) return;  // a newer failure runs its own time
    failureTimes_.erase(it);
    State shown = state();
    shown.failures.erase(id);
    service_.publish(std::move(shown));
  }));
}

void ContainerEngineMonitor::imitate(EngineContainerAction action, const EngineContainer& container) {
  loop_.schedule(loop_.now() + kDemoActionTime, 0, guard_.guarded([this, action, container] {
    if (!demo()) return;
    EngineContainer copy = container;
    if (action == EngineContainerAction::stop) {
      copy.state = EngineContainer::State::exited;
      copy.status = "Exited (0) Less than a second ago";
    } else {
      copy.state = EngineContainer::State::running;
      copy.status = "Up Less than a second";
    }
    State next = state();
    for (auto& c : next.containers)
      if (c.id == container.id) c = copy;
    EngineContainer::sort(next.containers);
    next.actions.erase(container.id);
    service_.publish(std::move(next));
  }));
}

void ContainerEngineMonitor::startEngine() {
  if (!app()) return;
  services_.openApplication(*app(), false);
  State next = state();
  next.starting = true;
  startedAt_ = loop_.now();
  service_.publish(std::move(next));
  service_.paceChanged();
}

void ContainerEngineMonitor::openEngineApp() {
  if (app()) services_.openApplication(*app(), true);
}

std::vector<EngineContainer> ContainerEngineMonitor::runningContainers() const {
  std::vector<EngineContainer> out;
  std::copy_if(containers().begin(), containers().end(), std::back_inserter(out),
               [](const EngineContainer& c) { return c.state == EngineContainer::State::running; });
  return out;
}

}  // namespace quorvale
