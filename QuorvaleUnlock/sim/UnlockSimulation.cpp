#include "QuorvaleUnlock/sim/UnlockSimulation.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlock/sim/SimulationDriver.h"

namespace quorvale {

namespace {

const MatchedFace kOwner{
    Uuid({0x51, 0x7a, 0x3c, 0x90, 0x12, 0x4e, 0x4d, 0x21, 0x8b, 0x6f, 0x02, 0xc4, 0x7e, 0x19, 0xa5, 0x33}), "Ada",
    0.82F};

ScanObservation owner(LivenessDecision liveness) { return ScanObservation::face(kOwner, liveness); }
ScanObservation stranger() { return ScanObservation::face(std::nullopt, LivenessDecision::initial()); }

struct Episode {
  std::string name;
  std::string expectation;
  PretendWorld world;
  std::function<void(SimulationDriver&)> script;
  TimePoint runUntil = 0;
  std::vector<std::string> expectedLog;  // in this order, other lines may come between
  // Returns what is wrong with how the episode ended, if anything.
  std::function<std::optional<std::string>(const SimulationDriver&)> check;
};

std::optional<std::string> missingLogLine(const std::vector<std::string>& logged,
                                          const std::vector<std::string>& expected) {
  auto from = logged.begin();
  for (const std::string& line : expected) {
    from = std::find(from, logged.end(), line);
    if (from == logged.end()) return fmt::format("the log line \"{}\" did not come (in order)", line);
    ++from;
  }
  return std::nullopt;
}

std::vector<Episode> episodes() {
  std::vector<Episode> list;

  {
    Episode e;
    e.name = "The owner comes back";
    e.expectation = "the face matches, turns a little, is live; the password is typed and the screen unlocks";
    e.world.triggers = {UnlockTrigger::onReturn};
    e.script = [](SimulationDriver& d) {
      d.setCameraReel(
          {ScanObservation::noFace(), owner(LivenessDecision::initial()),
           owner(LivenessDecision::waiting(LivenessNeeds::headTurn())), owner(LivenessDecision::confirmed())},
          0.3);
      d.at(0, [](SimulationDriver& s) { s.lockScreen(); });
      d.at(0.8, [](SimulationDriver& s) { s.input(0.5); });  // still at the desk as it locks
      d.at(30, [](SimulationDriver& s) { s.input(28); });
    };
    e.runUntil = 45;
    e.expectedLog = {"Locked: waiting for you to come back",
                     "Activity ignored: too soon after the lock or the last look",
                     "Looking (activity)",
                     "Asked: Turn your head a little",
                     "Recognised Ada",
                     "Typed the password and Return",
                     "Unlocked"};
    e.check = [](const SimulationDriver& d) -> std::optional<std::string> {
      if (d.world().isLocked) return "the screen is still locked";
      if (d.machine().phase().kind != UnlockMachine::Phase::Kind::idle) return "the engine did not stand idle";
      if (d.passwordsTyped() != 1) return fmt::format("the password was typed {} times", d.passwordsTyped());
      if (d.cameraOn()) return "the camera is still on";
      return std::nullopt;
    };
    list.push_back(std::move(e));
  }

  {
    Episode e;
    e.name = "A stranger sits down";
    e.expectation = "the face matches nobody for 2.0 s: not recognised, nothing typed, armed again after the hold";
    e.script = [](SimulationDriver& d) {
      d.setCameraReel({ScanObservation::noFace(), stranger()}, 0.3);
      d.at(0, [](SimulationDriver& s) { s.lockScreen(); });
      d.at(20, [](SimulationDriver& s) { s.input(15); });
    };
    e.runUntil = 35;
    e.expectedLog = {"Locked: waiting for you to come back", "Looking (activity)", "Not recognised"};
    e.check = [](const SimulationDriver& d) -> std::optional<std::string> {
      if (d.passwordsTyped() != 0) return "a password was typed for a stranger";
      if (!d.world().isLocked) return "the screen was unlocked";
      if (d.machine().phase().kind != UnlockMachine::Phase::Kind::armed) return "the engine is not armed again";
      if (d.machine().overlay() != OverlayPhase::closed()) return "the overlay is not back to the closed island";
      return std::nullopt;
    };
    list.push_back(std::move(e));
  }

  {
    Episode e;
    e.name = "A photo of the owner";
    e.expectation = "the face matches but moves as one flat picture: turned away as not live, nothing typed";
    e.script = [](SimulationDriver& d) {
      d.setCameraReel({owner(LivenessDecision::initial()), owner(LivenessDecision::initial()),
                       owner(LivenessDecision::denied(LivenessCue::planar))},
                      0.3);
      d.at(0, [](SimulationDriver& s) { s.lockScreen(); });
      d.at(20, [](SimulationDriver& s) { s.input(15); });
    };
    e.runUntil = 35;
    e.expectedLog = {"Looking (activity)", "Turned away: Flat motion", "Not recognised"};
    e.check = [](const SimulationDriver& d) -> std::optional<std::string> {
      if (d.passwordsTyped() != 0) return "a password was typed for a photo";
      if (!d.world().isLocked) return "the screen was unlocked";
      if (d.machine().phase().kind != UnlockMachine::Phase::Kind::armed) return "the engine is not armed again";
      return std::nullopt;
    };
    list.push_back(std::move(e));
  }

  {
    Episode e;
    e.name = "The saved password is out of date";
    e.expectation =
        "the lock screen turns the typed password down twice: typing stops, the watchers go off, and after the "
        "owner gets in by hand they are asked to update the password";
    e.world.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
    e.world.spaceKeyAccess = true;
    e.world.lockScreenAcceptsPassword = false;
    e.script = [](SimulationDriver& d) {
      d.setCameraReel({ScanObservation::noFace(), owner(LivenessDecision::confirmed())}, 0.3);
      d.at(0, [](SimulationDriver& s) { s.lockScreen(); });
      d.at(20, [](SimulationDriver& s) { s.input(15); });
      d.at(40, [](SimulationDriver& s) { s.pressSpace(); });
      d.at(60, [](SimulationDriver& s) { s.pressSpace(); });
      d.at(70, [](SimulationDriver& s) { s.unlockByHand(); });
    };
    e.runUntil = 80;
    e.expectedLog = {"Looking (activity)",
                     "Recognised Ada",
                     "Typed the password and Return",
                     "Password turned down",
                     "Password not accepted",
                     "Looking (space)",
                     "Recognised Ada",
                     "Typed the password and Return",
                     "Password turned down twice: typing stops until it\u2019s updated",
                     "Password not accepted",
                     "Stood down (can\u2019t unlock now)"};
    e.check = [](const SimulationDriver& d) -> std::optional<std::string> {
      const PasswordHealth& h = d.savedHealth();
      if (h.failures != 2 || !h.suspended) return "the saved health does not show typing suspended";
      if (h.needsNotice) return "the notice is still due after asking";
      if (d.askedToUpdatePassword() != 1) return "the owner was not asked exactly once to update the password";
      if (d.passwordsTyped() != 2) return fmt::format("the password was typed {} times", d.passwordsTyped());
      if (d.machine().listeningForSpace() || d.machine().watchingActivity()) return "a watcher is still on";
      return std::nullopt;
    };
    list.push_back(std::move(e));
  }

  return list;
}

}  // namespace

int runUnlockSimulation(std::ostream& out, double timeScale) {
  // The coordinator's timers run on the Qt event loop; a caller without an application gets one here.
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "quorvale-unlock-sim";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (timeScale <= 0) timeScale = 1.0;
  out << (timeScale == 1.0
              ? std::string("Each episode runs through the engine's coordinator on the event loop, in real time.\n\n")
              : fmt::format("Each episode runs through the engine's coordinator on the event loop, {:g} times faster "
                            "than real time.\n\n",
                            timeScale));

  int asExpected = 0;
  const std::vector<Episode> all = episodes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Episode& episode = all[i];
    out << fmt::format("== Episode {}: {}\n", i + 1, episode.name);
    out << fmt::format("Expected: {}\n", episode.expectation);

    SimulationDriver driver(out, episode.world, PasswordHealth{}, timeScale);
    episode.script(driver);
    driver.runUntil(episode.runUntil);

    std::optional<std::string> problem = missingLogLine(driver.logLines(), episode.expectedLog);
    if (!problem) problem = episode.check(driver);
    if (problem) {
      out << fmt::format("Result: NOT as expected: {}\n\n", *problem);
    } else {
      out << "Result: as expected\n\n";
      ++asExpected;
    }
  }
  out << fmt::format("{} of {} episodes ended as expected\n", asExpected, all.size());
  return asExpected == static_cast<int>(all.size()) ? 0 : 1;
}

}  // namespace quorvale
