#include "QuorvaleKit/power/AccessoryBattery.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "QuorvaleKit/foundation/IcuText.h"

namespace quorvale {

using Role = AccessoryBattery::Part::Role;

namespace {

std::string lowered(std::string_view text) {
  return icutext::utf8(icutext::unicode(text).toLower(icu::Locale::getRoot()));
}

std::string uppered(std::string_view text) {
  return icutext::utf8(icutext::unicode(text).toUpper(icu::Locale::getRoot()));
}

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

void sortByRole(std::vector<AccessoryBattery::Part>& parts) {
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.role < b.role; });
}

}  // namespace

AccessoryBattery::Part::Part(Role role, int percent, bool isCharging)
    : role(role), percent(std::clamp(percent, 0, 100)), isCharging(isCharging) {}

AccessoryBattery::AccessoryBattery(std::string id, std::string name, AccessoryBatteryKind kind, std::vector<Part> parts)
    : id(std::move(id)), name(std::move(name)), kind(kind), parts(std::move(parts)) {
  sortByRole(this->parts);
}

std::string AccessoryBattery::symbol() const { return quorvale::symbol(kind); }

std::vector<AccessoryBattery::Part> AccessoryBattery::buds() const {
  std::vector<Part> found;
  for (const auto& p : parts) {
    if (p.role == Role::left || p.role == Role::right) found.push_back(p);
  }
  return found;
}

std::optional<AccessoryBattery::Part> AccessoryBattery::chargingCase() const {
  for (const auto& p : parts) {
    if (p.role == Role::chargingCase) return p;
  }
  return std::nullopt;
}

std::optional<AccessoryBattery::Part> AccessoryBattery::primaryPart() const {
  const auto b = buds();
  if (!b.empty()) {
    return *std::min_element(b.begin(), b.end(), [](const auto& x, const auto& y) { return x.percent < y.percent; });
  }
  for (const auto& p : parts) {
    if (p.role == Role::main) return p;
  }
  if (!parts.empty()) return parts.front();
  return std::nullopt;
}

std::optional<Role> accessoryPartRole(int raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<Role>(raw);
}

std::optional<std::string> label(Role role) {
  switch (role) {
    case Role::left:
      return "Left";
    case Role::right:
      return "Right";
    case Role::chargingCase:
      return "Case";
    case Role::main:
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {
struct KindRow {
  AccessoryBatteryKind kind;
  std::string_view raw;
  std::string_view symbol;
  std::string_view label;
};
constexpr KindRow kKinds[] = {
    {AccessoryBatteryKind::airpods, "airpods", "airpods", "Earbuds"},
    {AccessoryBatteryKind::airpodsPro, "airpodsPro", "airpodspro", "Earbuds"},
    {AccessoryBatteryKind::airpodsMax, "airpodsMax", "airpodsmax", "Headphones"},
    {AccessoryBatteryKind::earbuds, "earbuds", "earbuds", "Earbuds"},
    {AccessoryBatteryKind::headphones, "headphones", "headphones", "Headphones"},
    {AccessoryBatteryKind::magicMouse, "magicMouse", "magicmouse", "Mouse"},
    {AccessoryBatteryKind::mouse, "mouse", "computermouse", "Mouse"},
    {AccessoryBatteryKind::magicKeyboard, "magicKeyboard", "keyboard", "Keyboard"},
    {AccessoryBatteryKind::keyboard, "keyboard", "keyboard", "Keyboard"},
    {AccessoryBatteryKind::magicTrackpad, "magicTrackpad", "rectangle.and.hand.point.up.left", "Touchpad"},
    {AccessoryBatteryKind::gameController, "gameController", "gamecontroller", "Controller"},
    {AccessoryBatteryKind::speaker, "speaker", "hifispeaker", "Speaker"},
    {AccessoryBatteryKind::other, "other", "dot.radiowaves.left.and.right", "Accessory"},
};
const KindRow& row(AccessoryBatteryKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
}  // namespace

std::string_view rawValue(AccessoryBatteryKind kind) { return row(kind).raw; }

std::optional<AccessoryBatteryKind> accessoryBatteryKind(std::string_view raw) {
  for (const auto& r : kKinds) {
    if (r.raw == raw) return r.kind;
  }
  return std::nullopt;
}

std::string symbol(AccessoryBatteryKind kind) { return std::string(row(kind).symbol); }
std::string label(AccessoryBatteryKind kind) { return std::string(row(kind).label); }

std::string symbol(AccessoryBatteryKind kind, Role role) {
  if (kind == AccessoryBatteryKind::airpods) {
    switch (role) {
      case Role::left:
        return "airpod.left";
      case Role::right:
        return "airpod.right";
      case Role::chargingCase:
        return "airpods.chargingcase";
      case Role::main:
        return "airpods";
    }
  }
  if (kind == AccessoryBatteryKind::airpodsPro) {
    switch (role) {
      case Role::left:
        return "airpodpro.left";
      case Role::right:
        return "airpodpro.right";
      case Role::chargingCase:
        return "airpodspro.chargingcase.wireless";
      case Role::main:
        return "airpodspro";
    }
  }
  return role == Role::chargingCase ? "earbuds.case" : symbol(kind);
}

AccessoryBatteryKind accessoryBatteryKind(std::string_view name, const std::optional<std::string>& category,
                                          bool hasBuds) {
  using K = AccessoryBatteryKind;
  const auto audio = hasBuds ? K::earbuds : K::headphones;
  const std::string n = lowered(name);
  if (contains(n, "airpods max")) return K::airpodsMax;
  if (contains(n, "airpods pro")) return K::airpodsPro;
  if (contains(n, "airpods")) return K::airpods;
  if (contains(n, "magic mouse")) return K::magicMouse;
  if (contains(n, "magic keyboard")) return K::magicKeyboard;
  if (contains(n, "magic trackpad")) return K::magicTrackpad;
  if (contains(n, "mouse")) return K::mouse;
  if (contains(n, "keyboard")) return K::keyboard;
  if (contains(n, "trackpad")) return K::magicTrackpad;
  if (contains(n, "controller") || contains(n, "gamepad")) return K::gameController;
  if (contains(n, "buds")) return K::earbuds;
  if (contains(n, "headphones") || contains(n, "beats")) return audio;
  if (contains(n, "speaker") || contains(n, "homepod")) return K::speaker;
  if (category) {
    const std::string c = lowered(*category);
    if (c == "headset" || c == "headphones") return audio;
    if (c == "mouse") return K::mouse;
    if (c == "keyboard") return K::keyboard;
    if (c == "trackpad") return K::magicTrackpad;
    if (c == "gamecontroller" || c == "game controller") return K::gameController;
    if (c == "speaker") return K::speaker;
  }
  return hasBuds ? K::earbuds : K::other;
}

namespace AccessoryBatteryReader {

std::optional<ListReading> listReading(const PowerSource& d) {
  if (d.kind != PowerSource::Kind::accessory) return std::nullopt;
  if (d.isPresent == false) return std::nullopt;
  if (d.name.empty()) return std::nullopt;
  if (!d.currentCapacity) return std::nullopt;
  const std::int64_t divisor = d.maxCapacity ? std::max<std::int64_t>(*d.maxCapacity, 1) : 100;
  ListReading r;
  r.name = d.name;
  r.part = d.piece.value_or(PowerSource::Piece::single);
  // Capacities so large that ×100 would overflow are clamped rather than wrapped.
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 100;
  const std::int64_t percent = std::clamp(*d.currentCapacity, -limit, limit) * 100 / divisor;
  r.percent = percent <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(percent, 100));
  r.isCharging = d.isCharging.value_or(false);
  r.category = d.category;
  r.isBluetooth = d.isBluetooth;
  return r;
}

std::vector<ListReading> powerSources(AccessoryBatterySystem& system) {
  std::vector<ListReading> readings;
  for (const auto& source : system.accessoryPowerSources()) {
    if (!source) continue;
    if (auto r = listReading(*source)) readings.push_back(std::move(*r));
  }
  return readings;
}

std::vector<RegistryReading> registry(AccessoryBatterySystem& system) {
  std::vector<RegistryReading> readings;
  for (const auto& d : system.batteryServices()) {
    const auto percent = d.percent;
    if (!percent) continue;
    if (d.isBuiltIn) continue;
    RegistryReading r;
    r.name = d.name.value_or("Bluetooth Device");
    if (const auto& address = d.address) {
      auto upper = uppered(*address);
      std::replace(upper.begin(), upper.end(), '-', ':');
      r.address = std::move(upper);
    }
    r.percent = static_cast<int>(std::clamp<std::int64_t>(*percent, 0, 100));
    const bool seen = std::any_of(readings.begin(), readings.end(),
                                  [&](const RegistryReading& o) { return o.name == r.name && o.address == r.address; });
    if (!seen) readings.push_back(std::move(r));
  }
  return readings;
}

namespace {

// Numbers by value, case ignored, as a file browser orders names.
std::vector<AccessoryBattery> sortedByName(std::vector<AccessoryBattery> list) {
  UErrorCode status = U_ZERO_ERROR;
  // The C locale's collation orders all capitals first; names then follow the root order.
  icu::Locale locale = icu::Locale::getDefault();
  if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_SUCCESS(status)) {
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::SECONDARY);
  }
  const bool ok = U_SUCCESS(status) && collator;
  std::stable_sort(list.begin(), list.end(), [&](const AccessoryBattery& a, const AccessoryBattery& b) {
    if (!ok) return lowered(a.name) < lowered(b.name);
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
  });
  return list;
}

}  // namespace

std::vector<AccessoryBattery> merge(const std::vector<ListReading>& list, const std::vector<RegistryReading>& reg,
                                    const std::set<std::string>& audioNames) {
  std::vector<AccessoryBattery> result;
  for (const auto& r : reg) {
    const std::string id = r.address.value_or(r.name);
    if (std::any_of(result.begin(), result.end(), [&](const AccessoryBattery& b) { return b.id == id; })) continue;
    result.emplace_back(id, r.name, accessoryBatteryKind(r.name, std::nullopt, false),
                        std::vector{AccessoryBattery::Part(Role::main, r.percent, false)});
  }
  std::set<std::string> covered;
  for (const auto& n : audioNames) covered.insert(lowered(n));
  for (const auto& r : reg) covered.insert(lowered(r.name));

  std::vector<const ListReading*> kept;
  for (const auto& r : list) {
    if (!r.isBluetooth || covered.contains(lowered(r.name))) kept.push_back(&r);
  }
  std::vector<std::string> names;
  for (const auto* r : kept) {
    if (std::find(names.begin(), names.end(), r->name) == names.end()) names.push_back(r->name);
  }
  for (const auto& name : names) {
    std::vector<AccessoryBattery::Part> parts;
    std::optional<std::string> category;
    bool first = true;
    for (const auto* r : kept) {
      if (r->name != name) continue;
      if (first) category = r->category;
      first = false;
      const Role role = r->part == ListReading::Part::left           ? Role::left
                        : r->part == ListReading::Part::right        ? Role::right
                        : r->part == ListReading::Part::chargingCase ? Role::chargingCase
                                                                     : Role::main;
      if (std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p.role == role; })) continue;
      parts.emplace_back(role, r->percent, r->isCharging);
    }
    const bool hasBuds = std::any_of(parts.begin(), parts.end(),
                                     [](const auto& p) { return p.role == Role::left || p.role == Role::right; });
    const auto kind = accessoryBatteryKind(name, category, hasBuds);
    sortByRole(parts);
    const auto lowerName = lowered(name);
    auto existing = std::find_if(result.begin(), result.end(),
                                 [&](const AccessoryBattery& b) { return lowered(b.name) == lowerName; });
    if (existing != result.end()) {
      existing->parts = std::move(parts);
    } else {
      result.emplace_back(name, name, kind, std::move(parts));
    }
  }
  std::erase_if(result, [](const AccessoryBattery& b) { return b.parts.empty(); });
  return sortedByName(std::move(result));
}

std::vector<AccessoryBattery> read(AccessoryBatterySystem& system) {
  auto list = powerSources(system);
  auto reg = registry(system);
  auto audio = system.bluetoothAudioNames();
  return merge(list, reg, audio);
}

}  // namespace AccessoryBatteryReader

}  // namespace quorvale
