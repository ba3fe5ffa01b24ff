#pragma once
// The process-wide view of the local container engine for widgets: its state, its containers, the actions
// under way and their failures. Looks only while some consumer asks; all state lives on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/devtools/Containers.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class ContainerEngineMonitor : public PublishedState<ContainerEngineMonitor> {
 public:
  enum class Engine { unknown, notInstalled, stopped, running };

  struct App {
    std::string name;
    std::string url;  // the application's desktop entry
    bool operator==(const App&) const = default;
  };

  // The outside world: blocking work the monitor runs on its worker, and the engine's applications.
  struct Services {
    std::function<ContainerEngineScan()> scan;
    std::function<std::optional<std::string>(EngineContainerAction, const std::string& id, const std::string& cli,
                                             const std::optional<std::string>& socket)>
        perform;
    std::function<std::optional<std::string>(const std::string& desktopId)> findApplication;
    std::function<void(const App&, bool activate)> openApplication;
  };
  static Services systemServices();

  static constexpr Duration kInterval = 30;
  static constexpr Duration kStartingInterval = 3;
  static constexpr Duration kStartingLimit = 120;
  static constexpr Duration kFailureShown = 8;
  static constexpr Duration kDemoActionTime = 1.2;

  ContainerEngineMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ContainerEngineMonitor(const ContainerEngineMonitor&) = delete;
  ContainerEngineMonitor& operator=(const ContainerEngineMonitor&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static ContainerEngineMonitor& shared();

  // What views show: the engine, its containers in order, the actions in hand and the failures shown.
  struct State {
    Engine engine = Engine::unknown;
    std::vector<EngineContainer> containers;
    std::map<std::string, EngineContainerAction> actions;
    std::map<std::string, EngineContainerFailure> failures;
    bool starting = false;
    std::optional<App> app;
    bool operator==(const State&) const = default;
  };
  // The state a demo of these containers shows: sorted, with the desktop application to open.
  static State demoState(std::vector<EngineContainer> containers, Engine engine);

  // Looks while any token lives; observers are told after each change of the state. A demo stands in at
  // once, nothing is looked at while it does and actions are imitated; its end looks again while demanded.

  // Looks now unless a look is under way or a demo stands in; the pace goes on from this look.
  void refresh() { service_.readNow(); }
  void request(EngineContainerAction action, const EngineContainer& container);
  void startEngine();
  void openEngineApp();
  std::vector<EngineContainer> runningContainers() const;

  Engine engine() const { return state().engine; }
  const std::vector<EngineContainer>& containers() const { return state().containers; }
  const std::map<std::string, EngineContainerAction>& actions() const { return state().actions; }
  const std::map<std::string, EngineContainerFailure>& failures() const { return state().failures; }
  bool starting() const { return state().starting; }
  const std::optional<App>& app() const { return state().app; }

  // For the owner's diagnostics and tests.
  const DemandServiceCore& service() const { return service_; }

 private:
  // One look and the turn it was asked in.
  struct Look {
    std::int64_t generation = 0;
    ContainerEngineScan outcome;
    friend bool operator==(const Look&, const Look&) = default;
  };

  std::function<Look()> plan();
  State fold(const State& state, const Look& look);
  // Keeps the tool and socket a look found; the engine's application when its kind changed or none is known.
  std::optional<App> note(const std::optional<std::string>& cli, ContainerEngineKind kind,
                          const std::optional<std::string>& socket, const std::optional<App>& app);
  void finishAction(const std::string& id, const std::optional<std::string>& error);
  void recordFailure(const std::string& id, const EngineContainerFailure& failure);
  void imitate(EngineContainerAction action, const EngineContainer& container);

  MainLoop& loop_;
  Services services_;

  std::optional<std::string> cli_;
  std::optional<std::string> socket_;
  std::optional<ContainerEngineKind> kind_;
  std::int64_t asked_ = 0;
  TimePoint startedAt_ = -1e300;
  // Each action in hand until the first look asked after it ended, by that look's turn.
  std::map<std::string, std::int64_t> settling_;
  std::map<std::string, TimePoint> failureTimes_;
  LifetimeGuard guard_;
  friend PublishedState<ContainerEngineMonitor>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Wanted, Look> service_;
};

}  // namespace quorvale
