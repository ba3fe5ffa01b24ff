#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "QuorvaleKit/devices/MacAbout.h"
#include "QuorvaleKit/devices/TimeMachine.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string writeScript(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = (dir / name).string();
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(SystemToolTest, OutputOnlyOnSuccess) {
  test::TempDir dir;
  EXPECT_EQ(SystemTool::run(writeScript(dir, "quiet", "exit 0\n"), {}, 10), std::string());
  EXPECT_EQ(SystemTool::run(writeScript(dir, "echo", "printf '%s|' \"$@\"\n"), {"a b", "$HOME"}, 10),
            std::string("a b|$HOME|"));
  EXPECT_FALSE(SystemTool::run(writeScript(dir, "fails", "echo partial\nexit 1\n"), {}, 10).has_value());
  EXPECT_FALSE(SystemTool::run((dir / "missing").string(), {}, 10).has_value());
  // Input is empty, so a tool that reads it does not wait.
  EXPECT_EQ(SystemTool::run(writeScript(dir, "reads", "cat; echo done\n"), {}, 10), std::string("done\n"));
}

TEST(SystemToolTest, AToolPastItsLimitIsEndedAndGivesNothing) {
  test::TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SystemTool::run(writeScript(dir, "slow", "echo early\nexec sleep 30\n"), {}, 0.5).has_value());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

TEST(MacAboutTest, ModelFromTheFirmwareTable) {
  EXPECT_EQ(MacAbout::modelFromFirmware("Dell Inc.\n", "XPS 13 9310\n", "\n"), "XPS 13 9310");
  EXPECT_EQ(MacAbout::modelFromFirmware("LENOVO\n", "20XW0055GE\n", "ThinkPad X1 Carbon Gen 9\n"),
            "ThinkPad X1 Carbon Gen 9");
  EXPECT_EQ(MacAbout::modelFromFirmware("LENOVO", "20XW0055GE", "None"), "20XW0055GE");
  EXPECT_FALSE(MacAbout::modelFromFirmware("System manufacturer", "To Be Filled By O.E.M.", "").has_value());
  EXPECT_FALSE(MacAbout::modelFromFirmware("", "  \t ", "").has_value());
  EXPECT_FALSE(MacAbout::modelFromFirmware("", "System Product Name", "").has_value());
  EXPECT_EQ(MacAbout::modelFromFirmware("QEMU", "Standard PC (Q35 + ICH9, 2009)", "pc-q35"),
            "Standard PC (Q35 + ICH9, 2009)");
}

TEST(MacAboutTest, ChipFromTheProcessorList) {
  EXPECT_EQ(MacAbout::chipFromCpuInfo(
                "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM)  i7-1165G7 @ "
                "2.80GHz\n\nprocessor\t: 1\nmodel name\t: other\n"),
            "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
  EXPECT_EQ(MacAbout::chipFromCpuInfo(
                "processor\t: 0\nBogoMIPS\t: 108\n\nHardware\t: BCM2835\nModel\t: Raspberry Pi 4 Model B\n"),
            "BCM2835");
  EXPECT_FALSE(MacAbout::chipFromCpuInfo("processor : 0\nmodel name :   \n").has_value());
  EXPECT_FALSE(MacAbout::chipFromCpuInfo("").has_value());
}

TEST(MacAboutTest, SystemNameFromTheReleaseFile) {
  EXPECT_EQ(MacAbout::systemName("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                 "VERSION_ID=\"12\"\nID=debian\n"),
            "Debian GNU/Linux 12");
  EXPECT_EQ(MacAbout::systemName("NAME='Arch Linux'\nPRETTY_NAME=\"Arch Linux\"\nBUILD_ID=rolling\n"), "Arch Linux");
  EXPECT_EQ(MacAbout::systemName("# comment\nNAME=\"A \\\"quoted\\\" name\"\nVERSION_ID=1.2\n"),
            "A \"quoted\" name 1.2");
  EXPECT_EQ(MacAbout::systemName(""), "Linux");
}

TEST(MacAboutTest, ReadsTheWholePanelFromFixtureFiles) {
  test::TempDir dir;
  writeText(dir / "dmi" / "sys_vendor", "Framework\n");
  writeText(dir / "dmi" / "product_name", "Laptop (13th Gen Intel Core)\n");
  writeText(dir / "dmi" / "chassis_type", "10\n");
  writeText(dir / "cpuinfo", "processor\t: 0\nmodel name\t: 13th Gen Intel(R) Core(TM) i5-1340P\n");
  writeText(dir / "usr-os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  const MacAboutSources sources{dir / "dmi", dir / "cpuinfo", dir / "missing-os-release", dir / "usr-os-release"};
  const auto about = MacAbout::read(sources);
  EXPECT_EQ(about, (MacAbout{"Laptop (13th Gen Intel Core)", "13th Gen Intel(R) Core(TM) i5-1340P",
                             "Debian GNU/Linux 12", "computer-laptop"}));

  // Nothing to read: the defaults, never an error.
  const MacAboutSources empty{dir / "none", dir / "none", dir / "none", dir / "none"};
  EXPECT_EQ(MacAbout::read(empty), (MacAbout{"Computer", std::nullopt, "Linux", "computer"}));
}

TEST(MacAboutTest, SymbolForTheChassis) {
  EXPECT_EQ(MacAbout::symbolNameFor(9), "computer-laptop");
  EXPECT_EQ(MacAbout::symbolNameFor(31), "computer-laptop");
  EXPECT_EQ(MacAbout::symbolNameFor(3), "computer");
  EXPECT_EQ(MacAbout::symbolNameFor(std::nullopt), "computer");
}

TEST(TimeMachineTest, ThisSystemReportsBackupsNotSetUp) {
  const auto reading = TimeMachineProbe::read();
  EXPECT_EQ(reading.situation(), TimeMachineReading::Situation::notSetUp);
  EXPECT_FALSE(reading.destinationName().has_value());
}

TEST(TimeMachineTest, SituationAndDestinationRules) {
  using S = TimeMachineReading::Situation;
  TimeMachineReading r;
  EXPECT_EQ(r.situation(), S::needsAccess);  // no destination list at all is not "not set up"
  r.canReadPreferences = true;
  EXPECT_EQ(r.situation(), S::noBackupsYet);
  r.destinations = std::vector<TimeMachineDestination>{};
  EXPECT_EQ(r.situation(), S::notSetUp);
  r.lastBackup = 1000;
  EXPECT_EQ(r.situation(), S::backedUp);
  r.status = TimeMachineStatus{};
  r.status->running = true;
  EXPECT_EQ(r.situation(), S::running);

  r.destinations = std::vector<TimeMachineDestination>{{"A", "First", std::nullopt, false}, {"B", "Second", {}, true}};
  EXPECT_EQ(r.destinationName(), "Second");
  r.status->destinationID = "A";
  EXPECT_EQ(r.destinationName(), "First");
  r.status->destinationID = "C";
  EXPECT_EQ(r.destinationName(), "Second");
}

TEST(TimeMachineTest, Texts) {
  EXPECT_EQ(TimeMachineText::phase("Copying"), "Backing up");
  EXPECT_EQ(TimeMachineText::phase("DeletingOldBackups"), "Finishing");
  EXPECT_EQ(TimeMachineText::phase("Stopping"), "Stopping");
  EXPECT_EQ(TimeMachineText::phase("Whatever"), "Preparing");
  EXPECT_EQ(TimeMachineText::phase(std::nullopt), "Preparing");
  EXPECT_EQ(TimeMachineText::remaining(59, "en_US"), "Less than a minute left");
  EXPECT_EQ(TimeMachineText::remaining(std::nan(""), "en_US"), "Less than a minute left");
  EXPECT_EQ(TimeMachineText::remaining(90, "en_US"), "About 2m left");
  EXPECT_EQ(TimeMachineText::remaining(3599, "en_US"), "About 60m left");
  EXPECT_EQ(TimeMachineText::remaining(5400, "en_US"), "About 2h left");
  EXPECT_EQ(TimeMachineText::bytes(-5, 2'500'000'000, "en_US"), "Zero KB of 2.5 GB");
}

}  // namespace
}  // namespace quorvale
