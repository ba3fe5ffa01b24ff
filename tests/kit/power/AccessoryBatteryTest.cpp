#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/PlatformWords.h"
#include "QuorvaleKit/power/AccessoryBattery.h"

namespace quorvale {
namespace {

using Role = AccessoryBattery::Part::Role;
using K = AccessoryBatteryKind;
using List = AccessoryBatteryReader::ListReading;
using Reg = AccessoryBatteryReader::RegistryReading;

PowerSource source(const std::string& name, std::int64_t current) {
  PowerSource d;
  d.kind = PowerSource::Kind::accessory;
  d.name = name;
  d.currentCapacity = current;
  return d;
}

BluetoothBattery bluetooth(std::int64_t percent, std::optional<std::string> name, std::optional<std::string> address,
                           bool builtIn = false) {
  return {percent, builtIn, std::move(name), std::move(address)};
}

// Facts handed in by the test.
class PretendSystem final : public AccessoryBatterySystem {
 public:
  std::vector<std::optional<PowerSource>> sources;
  std::vector<BluetoothBattery> services;
  std::set<std::string> audio;
  std::vector<std::optional<PowerSource>> accessoryPowerSources() override { return sources; }
  std::vector<BluetoothBattery> batteryServices() override { return services; }
  std::set<std::string> bluetoothAudioNames() override { return audio; }
  std::optional<Subscription> observeChanges(std::function<void()>) override { return std::nullopt; }
};

TEST(AccessoryBatteryReader, ListReadingRules) {
  using AccessoryBatteryReader::listReading;
  auto d = source("Buds", 1);
  d.maxCapacity = 0;
  EXPECT_EQ(listReading(d)->percent, 100);  // divisor raised to 1
  EXPECT_EQ(listReading(source("Buds", 57))->percent, 57);
  auto half = source("Buds", 5);
  half.maxCapacity = 10;
  EXPECT_EQ(listReading(half)->percent, 50);
  auto huge = source("Buds", std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(listReading(huge)->percent, 100);
  EXPECT_EQ(listReading(source("Buds", -3))->percent, 0);

  for (const auto piece : {List::Part::left, List::Part::right, List::Part::chargingCase, List::Part::single}) {
    auto p = source("Buds", 50);
    p.piece = piece;
    EXPECT_EQ(listReading(p)->part, piece) << static_cast<int>(piece);
  }
  EXPECT_EQ(listReading(source("Buds", 50))->part, List::Part::single);

  auto full = source("Pad", 40);
  full.isCharging = true;
  full.category = "Game Controller";
  full.isBluetooth = true;
  const auto r = listReading(full);
  EXPECT_TRUE(r->isCharging);
  EXPECT_EQ(r->category, "Game Controller");
  EXPECT_TRUE(r->isBluetooth);

  auto gone = source("Buds", 50);
  gone.isPresent = false;
  EXPECT_EQ(listReading(gone), std::nullopt);
  auto wrongType = source("Buds", 50);
  wrongType.kind = PowerSource::Kind::internalBattery;
  EXPECT_EQ(listReading(wrongType), std::nullopt);
  EXPECT_EQ(listReading(source("", 50)), std::nullopt);
  auto noCharge = source("Buds", 50);
  noCharge.currentCapacity.reset();
  EXPECT_EQ(listReading(noCharge), std::nullopt);
  auto present = source("Buds", 50);
  present.isPresent = true;
  EXPECT_TRUE(listReading(present));
}

TEST(AccessoryBatteryReader, RegistryRules) {
  PretendSystem system;
  system.services = {
      bluetooth(80, "Magic Mouse", "aa-bb-cc-dd-ee-ff"),
      bluetooth(120, std::nullopt, "11-22"),
      bluetooth(10, std::nullopt, "11-22"),
      bluetooth(50, "Keyboard", std::nullopt, true),
      BluetoothBattery{std::nullopt, false, "No level", std::nullopt},
  };
  const auto readings = AccessoryBatteryReader::registry(system);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0], (Reg{"Magic Mouse", "AA:BB:CC:DD:EE:FF", 80}));
  EXPECT_EQ(readings[1], (Reg{"Bluetooth Device", "11:22", 100}));
}

TEST(AccessoryBatteryReader, EarbudsWithCase) {
  PretendSystem system;
  for (auto [piece, percent] : std::vector<std::pair<List::Part, int>>{
           {List::Part::chargingCase, 90}, {List::Part::right, 60}, {List::Part::left, 40}}) {
    auto d = source("Pods", percent);
    d.piece = piece;
    system.sources.emplace_back(d);
  }
  auto twice = source("Pods", 5);
  twice.piece = List::Part::left;
  system.sources.emplace_back(twice);
  system.sources.emplace_back(std::nullopt);
  const auto devices = AccessoryBatteryReader::read(system);
  ASSERT_EQ(devices.size(), 1u);
  const auto& pods = devices[0];
  ASSERT_EQ(pods.parts.size(), 3u);
  EXPECT_EQ(pods.parts[0], (AccessoryBattery::Part{Role::left, 40, false}));
  EXPECT_EQ(pods.parts[1].role, Role::right);
  EXPECT_EQ(pods.parts[2].role, Role::chargingCase);
  EXPECT_EQ(pods.primaryPart()->percent, 40);
  EXPECT_EQ(pods.chargingCase()->percent, 90);
  EXPECT_EQ(pods.kind, K::earbuds);  // buds and no better name
  EXPECT_EQ(pods.id, "Pods");
}

TEST(AccessoryBatteryReader, BluetoothEntriesNeedARegistryOrAudioDevice) {
  auto speaker = source("Speaker X", 70);
  speaker.isBluetooth = true;
  EXPECT_TRUE(AccessoryBatteryReader::merge({*AccessoryBatteryReader::listReading(speaker)}, {}, {}).empty());
  const auto kept = AccessoryBatteryReader::merge({*AccessoryBatteryReader::listReading(speaker)}, {}, {"speaker x"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, K::speaker);

  // The registry device and the list entry for the same mouse make one battery.
  List mouse{"magic mouse", List::Part::single, 35, true, std::nullopt, true};
  const auto merged = AccessoryBatteryReader::merge({mouse}, {Reg{"Magic Mouse", "AA:BB:CC:DD:EE:FF", 80}}, {});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].id, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(merged[0].name, "Magic Mouse");
  EXPECT_EQ(merged[0].kind, K::magicMouse);
  EXPECT_EQ(merged[0].parts, (std::vector{AccessoryBattery::Part{Role::main, 35, true}}));
}

TEST(AccessoryBatteryReader, SortsNamesAsAFileBrowserDoes) {
  const auto merged = AccessoryBatteryReader::merge(
      {}, {Reg{"Device 10", std::nullopt, 1}, Reg{"device 9", "B", 2}, Reg{"Alpha", std::nullopt, 3}}, {});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].name, "Alpha");
  EXPECT_EQ(merged[1].name, "device 9");
  EXPECT_EQ(merged[2].name, "Device 10");
  EXPECT_TRUE(AccessoryBatteryReader::read(*std::make_unique<PretendSystem>()).empty());
}

TEST(AccessoryBatteryKind, FromNameAndCategory) {
  struct Case {
    std::string name;
    std::optional<std::string> category;
    bool buds;
    K kind;
  };
  const std::vector<Case> cases{
      {"AirPods Max", {}, false, K::airpodsMax},
      {"My AirPods Pro", {}, true, K::airpodsPro},
      {"AirPods", {}, true, K::airpods},
      {"Magic Mouse", {}, false, K::magicMouse},
      {"Magic Keyboard", {}, false, K::magicKeyboard},
      {"Magic Trackpad", {}, false, K::magicTrackpad},
      {"Keyboard and Mouse", {}, false, K::mouse},
      {"Trackpad", {}, false, K::magicTrackpad},
      {"Xbox Controller", {}, false, K::gameController},
      {"Gamepad", {}, false, K::gameController},
      {"Galaxy Buds2", {}, true, K::earbuds},
      {"Beats Studio", {}, true, K::earbuds},
      {"Beats Studio", {}, false, K::headphones},
      {"HomePod mini", {}, false, K::speaker},
      {"Thing", "Game Controller", false, K::gameController},
      {"Thing", "Headset", false, K::headphones},
      {"Thing", "headphones", true, K::earbuds},
      {"Thing", "Mouse", false, K::mouse},
      {"Thing", "trackpad", false, K::magicTrackpad},
      {"Thing", "Pen", false, K::other},
      {"Thing", {}, true, K::earbuds},
  };
  for (const auto& c : cases) EXPECT_EQ(accessoryBatteryKind(c.name, c.category, c.buds), c.kind) << c.name;
  EXPECT_EQ(accessoryBatteryKind("magicTrackpad"), K::magicTrackpad);
  EXPECT_EQ(accessoryBatteryKind("trackpad"), std::nullopt);
}

TEST(AccessoryBatteryKind, SymbolsAndLabels) {
  EXPECT_EQ(symbol(K::airpods, Role::left), "airpod.left");
  EXPECT_EQ(symbol(K::airpodsPro, Role::chargingCase), "airpodspro.chargingcase.wireless");
  EXPECT_EQ(symbol(K::earbuds, Role::chargingCase), "earbuds.case");
  EXPECT_EQ(symbol(K::mouse, Role::main), "computermouse");
  EXPECT_EQ(label(K::gameController), "Controller");
  EXPECT_EQ(label(K::magicTrackpad), "Touchpad");
  // Every kind's label is a word of this platform, not a Mac's.
  for (auto raw = 0; raw <= int(K::other); ++raw) {
    const std::string text = label(K(raw));
    EXPECT_FALSE(text.empty()) << raw;
    EXPECT_FALSE(macWordIn(text)) << text;
  }
  EXPECT_EQ(label(Role::chargingCase), "Case");
  EXPECT_EQ(label(Role::main), std::nullopt);
  EXPECT_EQ(accessoryPartRole(4), std::nullopt);
  EXPECT_EQ(accessoryPartRole(2), Role::chargingCase);
  const AccessoryBattery noBuds(
      "id", "Mouse", K::mouse,
      {AccessoryBattery::Part{Role::chargingCase, 10, false}, AccessoryBattery::Part{Role::main, 150, false}});
  EXPECT_EQ(noBuds.parts[0].role, Role::chargingCase);
  EXPECT_EQ(noBuds.primaryPart()->role, Role::main);
  EXPECT_EQ(noBuds.primaryPart()->percent, 100);
  EXPECT_EQ(AccessoryBattery("id", "x", K::other, {}).primaryPart(), std::nullopt);
}

}  // namespace
}  // namespace quorvale
