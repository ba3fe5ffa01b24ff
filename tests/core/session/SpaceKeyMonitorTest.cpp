#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"
#include "QuorvaleUnlockCore/session/linux/EvdevSpaceKeyMonitor.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Change = SpaceKeyFilter::Change;

TEST(SpaceKeyFilter, OnlyAFreshSpaceDownCounts) {
  struct Step {
    bool isSpace;
    Change change;
    bool counts;
  };
  const std::vector<Step> steps{
      {true, Change::down, true}, {true, Change::repeat, false}, {true, Change::down, false},  // held
      {true, Change::up, false},  {false, Change::down, false},  {false, Change::up, false},
      {true, Change::down, true}, {true, Change::up, false},     {true, Change::up, false},
      {true, Change::down, true},
  };
  SpaceKeyFilter filter;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(filter.counts(steps[i].isSpace, steps[i].change), steps[i].counts) << "step " << i;
  }
}

// A FIFO stands in for a keyboard's event device.
class EvdevSpaceKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApplication();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    monitor.onSpace = [this] { ++presses; };
  }
  void TearDown() override {
    if (writer >= 0) ::close(writer);
  }
  // Opened for reading too, so writes still succeed once the monitor has closed its end.
  void openWriter() {
    writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
  }
  void key(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event events[2]{};
    events[0].type = type;
    events[0].code = code;
    events[0].value = value;
    events[1].type = EV_SYN;
    ASSERT_EQ(::write(writer, events, sizeof(events)), static_cast<ssize_t>(sizeof(events)));
  }
  test::TempDir dir;
  std::filesystem::path fifo = dir / "event0";
  EvdevSpaceKeyMonitor monitor{{fifo}};
  int writer = -1;
  int presses = 0;
};

TEST_F(EvdevSpaceKeyTest, SpaceDownCountsOnceAndNothingElseDoes) {
  monitor.start();
  monitor.start();
  ASSERT_TRUE(monitor.isRunning());
  openWriter();
  key(EV_KEY, KEY_SPACE, 1);
  key(EV_KEY, KEY_SPACE, 2);  // autorepeat
  key(EV_KEY, KEY_SPACE, 0);
  key(EV_KEY, KEY_ENTER, 1);
  key(EV_KEY, KEY_ENTER, 0);
  key(EV_KEY, KEY_A, 1);
  key(EV_MSC, KEY_SPACE, 1);  // same number, not a key event
  test::spinUntil([&] { return presses >= 1; }, 2.0);
  test::spinFor(0.1);
  EXPECT_EQ(presses, 1);

  key(EV_KEY, KEY_SPACE, 1);
  test::spinUntil([&] { return presses >= 2; }, 2.0);
  EXPECT_EQ(presses, 2);

  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
  key(EV_KEY, KEY_SPACE, 0);
  key(EV_KEY, KEY_SPACE, 1);
  test::spinFor(0.2);
  EXPECT_EQ(presses, 2);
}

TEST(EvdevSpaceKeyMonitor, NoReadableDeviceMeansNotRunning) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "event0");  // a folder where a device should be
  EvdevSpaceKeyMonitor monitor({dir / "missing", dir / "event0"});
  monitor.start();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_TRUE(EvdevSpaceKeyMonitor::keyboardsWithSpace(dir.path()).empty());
}

}  // namespace
}  // namespace quorvale
