#include "QuorvaleUnlock/sim/SimulationDriver.h"
#include "QuorvaleUnlock/sim/UnlockSimulation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quorvale {
namespace {

// The printed episodes, one text per episode.
std::vector<std::string> runAndSplit(int& exitCode) {
  std::ostringstream out;
  exitCode = runUnlockSimulation(out);
  const std::string all = out.str();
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
                {"[t+0.0s]   log: Locked: waiting for you to come back", "overlay: closed",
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

TEST(SimulationDriver, StoppedCameraDeliversNoMoreFramesAndDeadlinesFireOnTime) {
  std::ostringstream out;
  PretendWorld world;
  SimulationDriver driver(out, world, PasswordHealth{});
  driver.setCameraReel({ScanObservation::noFace()}, 0.75);
  driver.at(0, [](SimulationDriver& d) { d.lockScreen(); });
  driver.at(10, [](SimulationDriver& d) { d.input(5); });
  driver.runUntil(14.9);
  EXPECT_TRUE(driver.cameraOn());
  EXPECT_EQ(driver.machine().deadline(), 15.0);
  driver.runUntil(30);
  EXPECT_FALSE(driver.cameraOn());
  EXPECT_EQ(driver.now(), 30.0);
  const std::string text = out.str();
  const std::size_t stop = text.find("[t+15.0s] > deadline\n[t+15.0s]   stop camera");
  ASSERT_NE(stop, std::string::npos) << text;
  EXPECT_EQ(text.find("> frame", stop), std::string::npos) << text;
  EXPECT_NE(text.find("[t+14.5s] > frame: no face"), std::string::npos) << text;
  EXPECT_EQ(driver.logLines().back(), "Stopped looking: no answer in time");
}

TEST(SimulationDriver, InputIsOnlyDeliveredWhileTheWatcherRuns) {
  std::ostringstream out;
  PretendWorld world;
  world.vaultUnlocked = false;  // never ready, so nothing watches
  SimulationDriver driver(out, world, PasswordHealth{});
  driver.at(0, [](SimulationDriver& d) { d.lockScreen(); });
  driver.at(10, [](SimulationDriver& d) { d.input(5); });
  driver.runUntil(20);
  EXPECT_NE(out.str().find("> input after 5.0 s of quiet (nobody is watching)"), std::string::npos) << out.str();
  EXPECT_EQ(driver.machine().phase().kind, UnlockMachine::Phase::Kind::idle);
}

}  // namespace
}  // namespace quorvale
