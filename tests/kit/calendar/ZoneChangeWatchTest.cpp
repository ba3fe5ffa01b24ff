#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/calendar/ZoneChangeWatch.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// An /etc of the test's own, with the link replaced the way the zone tools do it: a new link renamed
// over the old.
class ZoneChangeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApplication();
    fs::create_directories(etc);
  }

  void pointAt(const std::string& zone) {
    fs::create_symlink("/usr/share/zoneinfo/" + zone, etc / "localtime.new");
    fs::rename(etc / "localtime.new", localtime);
  }

  test::TempDir dir;
  fs::path etc = dir / "etc";
  fs::path localtime = etc / "localtime";
};

TEST_F(ZoneChangeWatchTest, ReportsTheZoneReplacedAndNothingElse) {
  pointAt("Asia/Tokyo");
  int reports = 0;
  ZoneChangeWatch watch(localtime, [&] { ++reports; });
  ASSERT_TRUE(watch.watching());

  // Other files in the folder come and go unheard, the new link before its rename included.
  std::ofstream(etc / "hostname") << "desk\n";
  fs::create_symlink("/usr/share/zoneinfo/Europe/Berlin", etc / "localtime.new");
  test::spinFor(0.1);
  EXPECT_EQ(reports, 0);

  fs::rename(etc / "localtime.new", localtime);
  ASSERT_TRUE(test::spinUntil([&] { return reports > 0; }, 5));
  EXPECT_EQ(fs::read_symlink(localtime), "/usr/share/zoneinfo/Europe/Berlin");

  // Some systems keep a copy of the zone file instead of a link.
  int before = reports;
  fs::remove(localtime);
  std::ofstream(localtime) << "TZif";
  EXPECT_TRUE(test::spinUntil([&] { return reports > before; }, 5));
  before = reports;
  std::ofstream(localtime) << "TZif2";
  EXPECT_TRUE(test::spinUntil([&] { return reports > before; }, 5));
}

TEST_F(ZoneChangeWatchTest, AFolderThatIsNotThereIsNotWatched) {
  ZoneChangeWatch watch(dir / "nowhere/localtime", [] {});
  EXPECT_FALSE(watch.watching());
}

}  // namespace
}  // namespace quorvale
