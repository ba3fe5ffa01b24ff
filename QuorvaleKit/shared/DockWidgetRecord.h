#pragma once
// The widget list the older dock application kept in its defaults (domain "app.kelpmarrows.dock", key "widgets",
// UTF-8 JSON bytes): the source of one-time imports. Reading never fails; bad elements are skipped.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

struct DockWidgetRecord {
  static constexpr const char* legacyDomain = "app.kelpmarrows.dock";
  static constexpr const char* legacyKey = "widgets";

  Uuid id;
  std::string kind;
  std::map<std::string, std::string> options;

  friend bool operator==(const DockWidgetRecord&, const DockWidgetRecord&) = default;

  struct Slot;

  static std::vector<DockWidgetRecord> records(std::span<const std::uint8_t> bytes);
  static std::vector<DockWidgetRecord> records(std::string_view bytes);
  // The "widgets" value of the older dock application's defaults decoded; empty when it is
  // missing or not data. The first form reads that domain's file afresh.
  static std::vector<DockWidgetRecord> readLegacy();
  static std::vector<DockWidgetRecord> readLegacy(const DefaultsStore& dockDefaults);
};

// One element of the stored list: none when the element is not usable.
struct DockWidgetRecord::Slot {
  std::optional<DockWidgetRecord> record;
};

// Never fails: an unusable element gives an empty slot.
void from_json(const nlohmann::json& j, DockWidgetRecord::Slot& slot);

}  // namespace quorvale
