#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaleUnlock/sim/SimulationDriver.h"
#include "QuorvaleUnlock/sim/UnlockSimulation.h"

namespace quorvale {
namespace {

// Fast enough for a test, slow enough that timer jitter stays well inside the episodes' margins.
constexpr double kTimeScale = 10.0;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "UnlockSimulationTest";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct SimulationRun {
  int exitCode = -1;
  std::string text;
};

// The episodes run once per test program; every test reads the same printed run.
const SimulationRun& simulationRun() {
  static const SimulationRun run = [] {
    application();
    std::ostringstream out;
    SimulationRun r;
    r.exitCode = runUnlockSimulation(out, kTimeScale);
    r.text = out.str();
    return r;
  }();
  return run;
}

// The printed episodes, one text per episode.
std::vector<std::string> runAndSplit(int& exitCode) {
  exitCode = simulationRun().exitCode;
  const std::string& all = simulationRun().text;
  std::vector<std::string> parts;
  std::size_t at = all.find("== Episode ");
  while (at != std::string::npos) {
    std::size_t next = all.find("== Episode ", at + 1);
    parts.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return parts;
}

// Each line must appear after the previous one.
void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    std::size_t found = text.find(line, from);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << text;
    from = found + line.size();
  }
}

TEST(UnlockSimulation, EveryEpisodeEndsAsExpected) {
  int exitCode = -1;
  const std::vector<std::string> episodes = runAndSplit(exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(episodes.size(), 4U);
  for (const std::string& e : episodes) {
    EXPECT_NE(e.find("Expected: "), std::string::npos) << e;
    EXPECT_NE(e.find("Result: as expected"), std::string::npos) << e;
  }
}

TEST(UnlockSimulation, TheOwnerIsLetIn) {
  int exitCode = -1;
  const auto episodes = runAndSplit(exitCode);
  ASSERT_GE(episodes.size(), 1U);
  expectInOrder(episodes[0],
                {"> the screen locks", "log: Locked: waiting for you to come back", "overlay: closed",
                 "log: Activity ignored: too soon after the lock or the last look", "log: Looking (activity)",
                 "overlay: prompt (Turn your head a little)", "overlay: success", "type password",
                 "log: Recognised Ada", "log: Typed the password and Return", "log: Unlocked", "overlay: leaving"});
}

TEST(UnlockSimulation, AStrangerAndAPhotoAreTurnedAway) {
  int exitCode = -1;
  const auto episodes = runAndSplit(exitCode);
  ASSERT_GE(episodes.size(), 3U);
  for (const std::string& e : {episodes[1], episodes[2]}) {
    EXPECT_EQ(e.find("type password"), std::string::npos) << e;
    EXPECT_EQ(e.find("Unlocked"), std::string::npos) << e;
  }
  expectInOrder(episodes[1],
                {"log: Looking (activity)", "frame: a stranger", "stop camera", "overlay: failure (Not recognised)",
                 "log: Not recognised", "> deadline", "overlay: closed"});
  expectInOrder(episodes[2],
                {"log: Looking (activity)", "frame: Ada, denied by Flat motion", "stop camera",
                 "log: Turned away: Flat motion", "overlay: failure (Not recognised)", "log: Not recognised"});
}

TEST(UnlockSimulation, TwoRejectedPasswordsStopTypingAndAskForAnUpdate) {
  int exitCode = -1;
  const auto episodes = runAndSplit(exitCode);
  ASSERT_GE(episodes.size(), 4U);
  expectInOrder(
      episodes[3],
      {"log: Recognised Ada", "password health: failures 1", "log: Password turned down", "log: Password not accepted",
       "log: Looking (space)", "log: Recognised Ada", "password health: failures 2, suspended, notice due",
       "log: Password turned down twice: typing stops until it\u2019s updated", "listen for Space: off",
       "watch activity: off", "log: Stood down (can\u2019t unlock now)", "> Space (nobody is listening)",
       "password health: failures 2, suspended\n", "ask to update password"});
}

// The printed time of the first line holding `needle`, or a negative number.
double printedTimeOf(const std::string& text, const std::string& needle) {
  const std::size_t found = text.find(needle);
  if (found == std::string::npos) return -1;
  const std::size_t lineStart = text.rfind('\n', found) == std::string::npos ? 0 : text.rfind('\n', found) + 1;
  return std::stod(text.substr(lineStart + 3));  // after "[t+"
}

TEST(UnlockSimulation, RunsThroughTheCoordinatorWithItsTimers) {
  const std::string& text = simulationRun().text;
  EXPECT_NE(text.find("runs through the engine's coordinator on the event loop, 10 times faster"), std::string::npos);
  const auto episodes = [] {
    int code = 0;
    return runAndSplit(code);
  }();
  ASSERT_GE(episodes.size(), 2U);
  // The stranger's failure holds for 5 s on the clock, then the deadline timer re-arms.
  const double failed = printedTimeOf(episodes[1], "log: Not recognised");
  const double rearmed = printedTimeOf(episodes[1], "> deadline");
  ASSERT_GT(failed, 0);
  // Timers never fire early; a busy machine may make them a little late.
  EXPECT_GE(rearmed - failed, 4.85);
  EXPECT_LE(rearmed - failed, 6.0);
}

TEST(SimulationDriver, StoppedCameraDeliversNoMoreFramesAndDeadlinesFireOnTime) {
  application();
  std::ostringstream out;
  PretendWorld world;
  Duration allowance = 0;
  {
    SimulationDriver driver(out, world, PasswordHealth{}, kTimeScale);
    allowance = driver.machine().lateFrameAllowance;
    driver.setCameraReel({ScanObservation::noFace()}, 0.75);
    driver.at(0, [](SimulationDriver& d) { d.lockScreen(); });
    driver.at(10, [](SimulationDriver& d) { d.input(5); });
    driver.runUntil(13);
    EXPECT_TRUE(driver.cameraOn());
    ASSERT_TRUE(driver.machine().deadline().has_value());
    EXPECT_TRUE(driver.coordinator().hasDeadlineTimer());
    driver.runUntil(25);
    EXPECT_FALSE(driver.cameraOn());
    EXPECT_FALSE(driver.coordinator().hasDeadlineTimer());
    EXPECT_GE(driver.now(), 25.0);
    EXPECT_EQ(driver.logLines().back(), "Stopped looking: no answer in time");
  }
  const std::string text = out.str();
  // The deadline leaves the frame in analysis its turn: the first frame after it, or the allowance, stops the camera.
  const std::size_t deadline = text.find("> deadline\n");
  ASSERT_NE(deadline, std::string::npos) << text;
  const std::size_t stop = text.find("stop camera", deadline);
  ASSERT_NE(stop, std::string::npos) << text;
  EXPECT_EQ(text.find("> frame", stop), std::string::npos) << text;
  // Timers may fire a little late on a busy machine, as below.
  const double stoppedAt = printedTimeOf(text.substr(text.rfind('\n', stop) + 1), "stop camera");
  EXPECT_LE(stoppedAt - printedTimeOf(text, "> deadline"), allowance + 1.0) << text;
  // The deadline is armed with the camera's start; the log line may be printed a moment later.
  const double looked = printedTimeOf(text, "start camera: look 1");
  EXPECT_GE(printedTimeOf(text, "> deadline") - looked, 4.85) << text;
  EXPECT_LE(printedTimeOf(text, "> deadline") - looked, 6.0) << text;
  EXPECT_NE(text.find("> frame: no face"), std::string::npos) << text;
}

TEST(SimulationDriver, InputIsOnlyDeliveredWhileTheWatcherRuns) {
  application();
  std::ostringstream out;
  PretendWorld world;
  world.vaultUnlocked = false;  // never ready, so nothing watches
  SimulationDriver driver(out, world, PasswordHealth{}, kTimeScale);
  driver.at(0, [](SimulationDriver& d) { d.lockScreen(); });
  driver.at(10, [](SimulationDriver& d) { d.input(5); });
  driver.runUntil(11);
  EXPECT_NE(out.str().find("> input after 5.0 s of quiet (nobody is watching)"), std::string::npos) << out.str();
  EXPECT_EQ(driver.machine().phase().kind, UnlockMachine::Phase::Kind::idle);
}

int activeTimers() {
  int active = 0;
  for (const QTimer* timer : application().findChildren<QTimer*>()) active += timer->isActive() ? 1 : 0;
  return active;
}

TEST(SimulationDriver, NothingCallsBackOnceTheEpisodeIsOver) {
  application();
  std::ostringstream out;
  PretendWorld world;
  const int before = activeTimers();
  {
    SimulationDriver driver(out, world, PasswordHealth{}, kTimeScale);
    driver.setCameraReel({ScanObservation::noFace()}, 0.3);
    driver.at(0, [](SimulationDriver& d) { d.lockScreen(); });
    driver.at(5, [](SimulationDriver& d) { d.input(4); });
    driver.at(50, [](SimulationDriver& d) { d.lockScreen(); });
    driver.runUntil(6);
    ASSERT_TRUE(driver.cameraOn());
    // The next frame, the scan deadline and the later step are pending.
    EXPECT_GE(activeTimers() - before, 3);
  }
  // None of them may run into the gone driver and its services.
  EXPECT_EQ(activeTimers(), before);
  const std::string printed = out.str();
  QEventLoop events;
  QTimer::singleShot(1000, &events, &QEventLoop::quit);  // 10 s on the episode's clock
  events.exec();
  EXPECT_EQ(out.str(), printed);
}

}  // namespace
}  // namespace quorvale
