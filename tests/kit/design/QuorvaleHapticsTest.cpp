#include <gtest/gtest.h>

#include <map>

#include "QuorvaleKit/design/QuorvaleHaptics.h"

using namespace quorvale;

namespace {

// A pretend platform: devices, actuators with scripted statuses, and a record of every call.
class PretendPlatform final : public HapticsPlatform {
 public:
  bool libraryPresent = true;
  std::vector<std::uint64_t> devices;
  std::map<std::uint64_t, std::int32_t> openStatus;  // per device; missing means 0
  std::map<std::uint64_t, bool> createFails;
  std::map<Actuator, std::int32_t> actuateStatus;  // per actuator; missing means 0
  std::optional<InputEvent> event;
  double uptime = 1000;

  int loads = 0, scans = 0;
  std::vector<std::pair<Actuator, std::int32_t>> fired;
  std::vector<Actuator> released;
  std::vector<int> fallbacks;

  bool loadActuatorLibrary() override {
    ++loads;
    return libraryPresent;
  }
  std::vector<std::uint64_t> multitouchDeviceIDs() override {
    ++scans;
    return devices;
  }
  std::optional<Actuator> createActuator(std::uint64_t id) override {
    if (createFails[id]) return std::nullopt;
    return static_cast<Actuator>(id * 10);
  }
  std::int32_t openActuator(Actuator a) override {
    const auto it = openStatus.find(a / 10);
    return it == openStatus.end() ? 0 : it->second;
  }
  void releaseActuator(Actuator a) override { released.push_back(a); }
  std::int32_t actuate(Actuator a, std::int32_t id) override {
    fired.emplace_back(a, id);
    const auto it = actuateStatus.find(a);
    return it == actuateStatus.end() ? 0 : it->second;
  }
  void performFallback(int pattern) override { fallbacks.push_back(pattern); }
  std::optional<InputEvent> currentEvent() override { return event; }
  double systemUptime() override { return uptime; }
};

}  // namespace

TEST(QuorvaleHaptics, FreshnessCountsOnlyClicksAndKeysUnderATenthOfASecond) {
  using T = InputEventType;
  const struct {
    std::optional<T> type;
    double age;
    bool fresh;
  } cases[] = {
      {T::leftMouseUp, 0.05, true},     {T::leftMouseUp, 0.2, false},  {T::leftMouseDown, 0.0, true},
      {T::rightMouseDown, 0.099, true}, {T::rightMouseUp, 0.1, false}, {T::otherMouseDown, 0.01, true},
      {T::otherMouseUp, 0.01, true},    {T::keyDown, 0.05, true},      {T::keyUp, 0.05, true},
      {T::scrollWheel, 0.0, false},     {T::mouseMoved, 0.0, false},   {T::gesture, 0.01, false},
      {T::other, 0.0, false},           {std::nullopt, 0.0, false},
  };
  for (const auto& c : cases) {
    auto platform = std::make_shared<PretendPlatform>();
    if (c.type) platform->event = InputEvent{*c.type, platform->uptime - c.age};
    QuorvaleHaptics haptics(platform);
    EXPECT_EQ(haptics.isFreshEvent(), c.fresh) << (c.type ? static_cast<int>(*c.type) : -1) << " " << c.age;
  }
}

TEST(QuorvaleHaptics, AFreshClickSilencesTheTickEntirely) {
  auto platform = std::make_shared<PretendPlatform>();
  platform->devices = {1};
  platform->event = InputEvent{InputEventType::leftMouseUp, platform->uptime - 0.05};
  QuorvaleHaptics haptics(platform);
  haptics.perform(QuorvaleHaptics::alignment);
  EXPECT_TRUE(platform->fired.empty());
  EXPECT_TRUE(platform->fallbacks.empty());
  EXPECT_EQ(platform->loads, 0);
  platform->uptime += 0.15;  // 0.2 s after the click
  haptics.perform(QuorvaleHaptics::alignment);
  EXPECT_EQ(platform->fired.size(), 1u);
}

TEST(QuorvaleHaptics, PatternsMapToActuationsAndFallBackUnchanged) {
  const struct {
    int pattern;
    std::int32_t actuation;
  } cases[] = {{0, 6}, {1, 3}, {2, 4}, {7, 6}, {-1, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(QuorvaleHaptics::actuationID(c.pattern), c.actuation);
    auto platform = std::make_shared<PretendPlatform>();
    platform->devices = {1};
    QuorvaleHaptics haptics(platform);
    haptics.perform(c.pattern);
    ASSERT_EQ(platform->fired.size(), 1u);
    EXPECT_EQ(platform->fired[0].second, c.actuation);
    EXPECT_TRUE(platform->fallbacks.empty());
    // No actuator: the desktop's performer gets the pattern as given.
    auto bare = std::make_shared<PretendPlatform>();
    QuorvaleHaptics fallback(bare);
    fallback.perform(c.pattern);
    EXPECT_EQ(bare->fallbacks, std::vector<int>{c.pattern});
  }
}

TEST(QuorvaleHaptics, EveryActuatorFiresAndOneSuccessIsEnough) {
  auto platform = std::make_shared<PretendPlatform>();
  platform->devices = {1, 2};
  platform->actuateStatus[10] = -5;
  QuorvaleHaptics haptics(platform);
  haptics.perform(QuorvaleHaptics::levelChange);
  EXPECT_EQ(platform->fired, (std::vector<std::pair<HapticsPlatform::Actuator, std::int32_t>>{{10, 4}, {20, 4}}));
  EXPECT_TRUE(platform->fallbacks.empty());
  EXPECT_EQ(haptics.actuatorCount(), 2u);
}

TEST(QuorvaleHaptics, WithoutDevicesItRescansAtMostOnceEveryFiveSeconds) {
  auto platform = std::make_shared<PretendPlatform>();
  QuorvaleHaptics haptics(platform);
  const double start = platform->uptime;
  const struct {
    double at;
    int scans;
  } steps[] = {{0, 1}, {3, 1}, {5.0, 1}, {5.1, 2}, {7, 2}, {10.2, 3}};
  for (const auto& s : steps) {
    platform->uptime = start + s.at;
    EXPECT_FALSE(haptics.actuate(3));
    EXPECT_EQ(platform->scans, s.scans) << s.at;
  }
  EXPECT_EQ(platform->loads, 1);
}

TEST(QuorvaleHaptics, DevicesThatFailToCreateOrOpenAreLeftOut) {
  auto platform = std::make_shared<PretendPlatform>();
  platform->devices = {1, 2, 3};
  platform->createFails[1] = true;
  platform->openStatus[2] = 7;
  QuorvaleHaptics haptics(platform);
  EXPECT_TRUE(haptics.actuate(6));
  EXPECT_EQ(haptics.actuatorCount(), 1u);
  EXPECT_EQ(platform->released, std::vector<HapticsPlatform::Actuator>{20});
  EXPECT_EQ(platform->fired.size(), 1u);
  EXPECT_EQ(platform->fired[0].first, 30u);
}

TEST(QuorvaleHaptics, AnActuatorThatStartsFailingIsKeptAndEveryRequestFallsBack) {
  auto platform = std::make_shared<PretendPlatform>();
  platform->devices = {1};
  QuorvaleHaptics haptics(platform);
  haptics.perform(QuorvaleHaptics::alignment);
  EXPECT_TRUE(platform->fallbacks.empty());
  platform->actuateStatus[10] = 1;
  for (int i = 0; i < 3; ++i) {
    platform->uptime += 6;
    haptics.perform(QuorvaleHaptics::alignment);
  }
  EXPECT_EQ(platform->scans, 1);
  EXPECT_EQ(platform->fired.size(), 4u);
  EXPECT_EQ(platform->fallbacks, (std::vector<int>{1, 1, 1}));
}

TEST(QuorvaleHaptics, WithoutTheLibraryNothingIsScannedAndEverythingFallsBack) {
  auto platform = std::make_shared<PretendPlatform>();
  platform->libraryPresent = false;
  platform->devices = {1};
  QuorvaleHaptics haptics(platform);
  for (int i = 0; i < 3; ++i) {
    platform->uptime += 6;
    haptics.perform(QuorvaleHaptics::generic);
  }
  EXPECT_EQ(platform->loads, 1);
  EXPECT_EQ(platform->scans, 0);
  EXPECT_EQ(platform->fallbacks, (std::vector<int>{0, 0, 0}));
}

TEST(QuorvaleHaptics, TheDesktopPlatformIsSilentAndNeverFails) {
  auto platform = makeDesktopHapticsPlatform();
  QuorvaleHaptics haptics(platform);
  EXPECT_FALSE(haptics.actuate(3));
  haptics.perform(QuorvaleHaptics::alignment);
  EXPECT_FALSE(haptics.isFreshEvent());
}
