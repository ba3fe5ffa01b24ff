#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaleKit/system/LockScreenSpace.h"
#include "QuorvaleKit/system/widgets/LockScreenWindow.h"
#include "QuorvaleUnlock/overlay/LockScreenOverlayController.h"
#include "QuorvaleUnlock/sim/SimulationDriver.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale {
namespace {

// Simulated seconds per real second. A look lasts five simulated seconds, one real second: a run whose
// outcome needs the reel's later frames gives its look more, or a main loop held up on a loaded machine
// (sanitizers, other builds) ends it first.
constexpr double kTimeScale = 5.0;

class PretendSpace final : public LockScreenSpaceBackend {
 public:
  bool isAvailable() override { return true; }
  void createSpace(int) override {}
  void addWindow(std::uint64_t) override {}
  void removeWindow(std::uint64_t) override {}
};

std::string kindName(OverlayPhase::Kind kind) {
  switch (kind) {
    case OverlayPhase::Kind::failure:
      return "failure";
    case OverlayPhase::Kind::hidden:
      return "hidden";
    case OverlayPhase::Kind::closed:
      return "closed";
    case OverlayPhase::Kind::scanning:
      return "scanning";
    case OverlayPhase::Kind::prompt:
      return "prompt";
    case OverlayPhase::Kind::success:
      return "success";
    case OverlayPhase::Kind::leaving:
      return "leaving";
  }
  return "?";
}

// The real controller behind the simulation's printing presenter, with a lock screen that has a
// space for it; records every phase its island shows and every panel made and removed.
struct OverlayRun {
  // Declared first so that they outlive the controller, whose panel reports its removal here.
  std::vector<std::string> shown;
  OverlayModel* model = nullptr;
  std::shared_ptr<bool> locked = std::make_shared<bool>(false);
  LockScreenSpaces spaces;
  std::shared_ptr<LockScreenOverlayController> controller;

  OverlayRun() {
    spaces.backend = std::make_shared<PretendSpace>();
    OverlayEnvironment env;
    env.loop = std::make_shared<QtMainLoop>();
    env.lockScreenAvailable = [] { return true; };
    env.isScreenLocked = [l = locked] { return *l; };
    env.reduceMotion = [] { return false; };
    env.screens = [] {
      return std::vector<ScreenFacts>{
          {QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048), 0, {}, {}, true}};
    };
    env.makeWindow = [this](QWidget* content, const QRect& frame) {
      return std::make_unique<LockScreenWindow>(content, frame, &spaces, [l = locked] { return *l; });
    };
    env.haptic = [] {};
    controller = LockScreenOverlayController::make(std::move(env));
  }

  // Called after every present and every loop turn the test sees: notes a new panel's model.
  void follow() {
    OverlayModel* now = controller->model();
    if (now == nullptr || now == model) return;
    model = now;
    shown.push_back("panel");
    shown.push_back(kindName(now->phase().kind));
    QObject::connect(now, &OverlayModel::changed, now, [this, now] {
      const std::string name = kindName(now->phase().kind);
      if (shown.back() != name) shown.push_back(name);
    });
    QObject::connect(now, &QObject::destroyed, [this, now] {
      if (model == now) model = nullptr;
      shown.push_back("gone");
    });
  }
};

// Forwards to the controller and notes what it did.
class Tap final : public UnlockPresenting {
 public:
  explicit Tap(OverlayRun& run) : run_(run) {
    // The coordinator sets the tap's request for a look; the island asks through the controller.
    run_.controller->onActivate = [this] {
      if (onActivate) onActivate();
    };
  }
  void present(const OverlayPhase& phase) override {
    run_.controller->present(phase);
    run_.follow();
  }

 private:
  OverlayRun& run_;
};

// The phases the log printed, in order.
std::vector<OverlayPhase::Kind> loggedPhases(const std::string& text) {
  static const std::vector<std::pair<std::string, OverlayPhase::Kind>> names = {
      {"failure", OverlayPhase::Kind::failure}, {"hidden", OverlayPhase::Kind::hidden},
      {"closed", OverlayPhase::Kind::closed},   {"scanning", OverlayPhase::Kind::scanning},
      {"prompt", OverlayPhase::Kind::prompt},   {"success", OverlayPhase::Kind::success},
      {"leaving", OverlayPhase::Kind::leaving}};
  std::vector<OverlayPhase::Kind> list;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto at = line.find("overlay: ");
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + 9);
    for (const auto& [name, kind] : names) {
      if (rest.starts_with(name)) list.push_back(kind);
    }
  }
  return list;
}

// What a lock-screen island must show for those phases: a new panel starts closed and then takes
// the phase; leaving plays and then the panel goes; hidden takes the panel away.
std::vector<std::string> expectedShown(const std::vector<OverlayPhase::Kind>& logged) {
  std::vector<std::string> out;
  bool panel = false;
  std::string current;
  for (const auto kind : logged) {
    const std::string name = kindName(kind);
    if (kind == OverlayPhase::Kind::hidden) {
      if (panel) out.push_back("gone");
      panel = false;
    } else if (kind == OverlayPhase::Kind::leaving) {
      if (panel) {
        out.push_back("leaving");
        out.push_back("gone");
      }
      panel = false;
    } else if (!panel) {
      out.push_back("panel");
      out.push_back("closed");
      if (name != "closed") out.push_back(name);
      panel = true;
      current = name;
    } else if (name != current) {
      out.push_back(name);
      current = name;
    }
    if (panel) current = name;
  }
  return out;
}

ScanObservation owner(LivenessDecision liveness) {
  return ScanObservation::face(MatchedFace{Uuid(), "Ada", 0.82F}, liveness);
}

TEST(OverlayInTheSimulation, TheOwnerComesBack) {
  test::offscreenApplication();
  OverlayRun run;
  std::ostringstream out;
  {
    PretendWorld world;
    world.triggers = {UnlockTrigger::onReturn};
    // The live frame is the reel's fourth; a main loop held up for 0.8 s under load let the look end first.
    world.scanDuration = 60.0;
    SimulationDriver d(out, world, PasswordHealth{}, kTimeScale, std::make_shared<Tap>(run));
    d.setCameraReel({ScanObservation::noFace(), owner(LivenessDecision::initial()),
                     owner(LivenessDecision::waiting(LivenessNeeds::headTurn())), owner(LivenessDecision::confirmed())},
                    0.3);
    d.at(0, [&](SimulationDriver& s) {
      *run.locked = true;
      s.lockScreen();
    });
    d.at(30, [](SimulationDriver& s) { s.input(28); });
    // The panel goes 0.34 s of real time after leaving.
    d.runUntil(50);
    *run.locked = d.isLocked();
    EXPECT_FALSE(d.isLocked());
  }
  const auto logged = loggedPhases(out.str());
  ASSERT_FALSE(logged.empty()) << out.str();
  EXPECT_TRUE(std::find(logged.begin(), logged.end(), OverlayPhase::Kind::prompt) != logged.end()) << out.str();
  EXPECT_EQ(run.shown, expectedShown(logged)) << out.str();
  EXPECT_EQ(run.controller->window(), nullptr);
}

TEST(OverlayInTheSimulation, APointerOnTheIslandAfterAStrangerAsksForAnotherLook) {
  test::offscreenApplication();
  OverlayRun run;
  std::ostringstream out;
  int looks = 0;
  std::vector<std::string> shown;
  {
    PretendWorld world;
    SimulationDriver d(out, world, PasswordHealth{}, kTimeScale, std::make_shared<Tap>(run));
    d.setCameraReel({ScanObservation::noFace(), ScanObservation::face(std::nullopt, LivenessDecision::initial())}, 0.3);
    d.at(0, [&](SimulationDriver& s) {
      *run.locked = true;
      s.lockScreen();
    });
    d.at(20, [](SimulationDriver& s) { s.input(15); });
    d.at(34, [&](SimulationDriver&) {
      ASSERT_NE(run.controller->model(), nullptr);
      run.controller->model()->setHovering(true);
      run.follow();
    });
    d.runUntil(40);
    for (const std::string& line : d.logLines()) looks += line.starts_with("Looking") ? 1 : 0;
    shown = run.shown;  // before the driver's exit hides the overlay unprinted
  }
  const auto logged = loggedPhases(out.str());
  EXPECT_EQ(looks, 2) << out.str();
  EXPECT_TRUE(std::find(logged.begin(), logged.end(), OverlayPhase::Kind::failure) != logged.end()) << out.str();
  EXPECT_EQ(shown, expectedShown(logged)) << out.str();
}

}  // namespace
}  // namespace quorvale
