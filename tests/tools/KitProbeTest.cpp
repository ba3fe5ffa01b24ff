// The kit probe on this machine: every data service started with its production threads, readers and
// buses (a private session bus), each reported, and the program done by its deadline.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Worker.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// Every service the probe must report, by name: a service dropped from the probe fails here.
const std::vector<std::string> kServices{
    "system-stats",    "battery",      "accessory-batteries", "connected-devices",    "network",    "startup-disk",
    "external-drives", "github-pulls", "github-actions",      "github-contributions", "containers", "endpoints",
    "local-servers",   "repositories", "calendar-agenda",     "calendar-month",       "ai-usage",   "now-playing",
    "lyrics",
};

// What every Linux machine can answer without a daemon, a device or an account: these must publish. Left
// out: external drives and now playing, which publish only a change (a drive plugged in, a player playing).
const std::vector<std::string> kAlwaysAnswer{
    "system-stats", "battery",         "accessory-batteries",  "connected-devices", "network",   "startup-disk",
    "github-pulls", "github-actions",  "github-contributions", "containers",        "endpoints", "local-servers",
    "repositories", "calendar-agenda", "calendar-month",       "ai-usage",          "lyrics",
};

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KitProbeTest : public ::testing::Test {
 protected:
  struct Run {
    int status = -1;
    std::string out;
    std::string errors;
  };

  // Runs the probe with a home of its own (no calendars, no tool logs) on the private session bus.
  Run probe(const std::vector<std::string>& arguments) {
    const auto out = home_ / "out.txt";
    const auto errors = home_ / "errors.txt";
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERRORS\"", QUORVALE_KIT_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::ChildProcess child(argv, {{"HOME", home_.path().string()},
                                    {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                    {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                                    {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                                    {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                    {"OUT", out.string()},
                                    {"ERRORS", errors.string()}});
    // The probe ends itself within its deadline and a minute's grace; this only keeps a broken one from
    // holding the suite.
    const auto status = child.wait(400);
    return {status.value_or(-1), readAll(out), readAll(errors)};
  }

  // A repository of its own, so the reading does not depend on the checkout's state.
  std::string repository() {
    const auto folder = home_ / "repository";
    std::filesystem::create_directories(folder);
    test::ChildProcess git({"git", "init", "-q", folder.string()});
    EXPECT_EQ(git.wait(60), 0);
    std::ofstream(folder / "new.txt") << "untracked\n";
    return folder.string();
  }

  void SetUp() override {
    QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
    QUORVALE_REQUIRE(test::findProgram("git").has_value(), "git");
  }

  test::TempDir home_;
  test::PrivateDBus bus_;
};

TEST_F(KitProbeTest, ReportsEveryServiceOnALineOfItsOwnAndEndsByItsDeadline) {
  const auto run = probe({"--seconds", "4", "--shell-runs", "3", repository()});
  ASSERT_EQ(run.status, 0) << run.errors << run.out;
  std::set<std::string> reported;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with(" ") || line.starts_with("(")) continue;
    const auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    const auto rest = line.substr(colon + 2);
    EXPECT_TRUE(rest == "published" || rest == "published nothing within 4 s") << line;
    EXPECT_TRUE(reported.insert(line.substr(0, colon)).second) << "reported twice: " << line;
  }
  EXPECT_EQ(reported, std::set<std::string>(kServices.begin(), kServices.end())) << run.out;

  // Shell runs wait through it all, read on the main loop.
  EXPECT_NE(run.out.find("(shell runs still running: 3)"), std::string::npos) << run.out;
  // Every service at once, and the shell runs beside them, run on the two pools, beside the main thread, Qt's
  // and GLib's bus threads (three) and the calendar servers' two dedicated loops.
  const auto peak = run.out.find("(threads at the peak: ");
  ASSERT_NE(peak, std::string::npos) << run.out;
  const int threads = std::atoi(run.out.c_str() + peak + std::string_view("(threads at the peak: ").size());
  EXPECT_GT(threads, 1);
  EXPECT_LE(threads,
            static_cast<int>(Worker::poolSize(WorkerPool::compute) + Worker::poolSize(WorkerPool::waiting)) + 6)
      << run.out;
}

TEST_F(KitProbeTest, ServicesEveryMachineCanAnswerPublishTheirFirstSnapshot) {
  const auto folder = repository();
  std::string only;
  for (const auto& name : kAlwaysAnswer) only += (only.empty() ? "" : ",") + name;
  // A generous deadline: the probe ends as soon as the last of them has published.
  const auto run = probe({"--json", "--seconds", "300", "--only", only, folder});
  ASSERT_EQ(run.status, 0) << run.errors << run.out;
  const auto json = nlohmann::json::parse(run.out);
  // While the session is locked or asleep the services rest, as they should, and publish nothing.
  QUORVALE_REQUIRE(json.at("pauses").empty(), "a session in use (the services rest while it is locked or asleep)");
  std::map<std::string, nlohmann::json> services;
  for (const auto& service : json.at("services")) services[service.at("name")] = service;
  ASSERT_EQ(services.size(), kAlwaysAnswer.size()) << run.out;
  for (const auto& name : kAlwaysAnswer) {
    ASSERT_TRUE(services.contains(name)) << name;
    EXPECT_TRUE(services[name].at("published").get<bool>()) << name << ": " << services[name].dump();
  }
  // Every service read is the kit context's own, as a program's views would share it (lyrics starts none).
  EXPECT_EQ(json.at("contextServices").get<std::size_t>(), kAlwaysAnswer.size() - 1) << run.out;
  // What is known of the machine reaches the snapshot: it has processors, memory and a root file system,
  // the fresh repository has one untracked file, and nothing answers on the closed local port.
  EXPECT_GT(services["system-stats"]["snapshot"]["cores"].get<int>(), 0);
  EXPECT_GT(services["system-stats"]["snapshot"]["memoryTotal"].get<double>(), 0);
  EXPECT_GT(services["startup-disk"]["snapshot"]["total"].get<double>(), 0);
  const auto& repository = services["repositories"]["snapshot"]["repositories"][folder];
  EXPECT_EQ(repository["untracked"], 1) << services["repositories"].dump();
  EXPECT_EQ(services["endpoints"]["snapshot"]["addresses"]["http://127.0.0.1:9/"]["verdict"], "down")
      << services["endpoints"].dump();
  // A home of its own holds no calendars.
  EXPECT_EQ(services["calendar-agenda"]["snapshot"]["events"].size(), 0u);
}

TEST_F(KitProbeTest, WrongOptionsAreRefusedWithTheUsage) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"--only", "weather"},
                                                                                         {"--only", ","},
                                                                                         {"--seconds", "0"},
                                                                                         {"--seconds", "ten"},
                                                                                         {"--bogus"},
                                                                                         {"--url"},
                                                                                         {"--shell-runs", "x"},
                                                                                         {"--shell-runs", "65"}}) {
    const auto run = probe(arguments);
    EXPECT_EQ(run.status, 2) << arguments.front() << ": " << run.out;
    EXPECT_NE(run.errors.find("usage: quorvale-kit-probe"), std::string::npos) << run.errors;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace quorvale
