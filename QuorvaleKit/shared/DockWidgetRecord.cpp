#include "QuorvaleKit/shared/DockWidgetRecord.h"

#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {

void from_json(const nlohmann::json& j, DockWidgetRecord::Slot& slot) {
  slot.record.reset();
  if (!j.is_object()) return;
  const auto id = j.find("id");
  const auto kind = j.find("kind");
  if (id == j.end() || kind == j.end() || !id->is_string() || !kind->is_string()) return;
  const auto uuid = Uuid::parse(id->get_ref<const std::string&>());
  if (!uuid) return;
  DockWidgetRecord record{*uuid, kind->get<std::string>(), {}};
  // Options that are missing or not all text leave the record with none, not out of the list.
  if (const auto options = j.find("options"); options != j.end() && options->is_object()) {
    std::map<std::string, std::string> map;
    bool allText = true;
    for (const auto& [key, value] : options->items()) {
      if (!value.is_string()) {
        allText = false;
        break;
      }
      map.emplace(key, value.get<std::string>());
    }
    if (allText) record.options = std::move(map);
  }
  slot.record = std::move(record);
}

std::vector<DockWidgetRecord> DockWidgetRecord::records(std::string_view bytes) {
  const std::optional<nlohmann::json> j = parseJson(bytes);
  if (!j || !j->is_array()) return {};
  std::vector<DockWidgetRecord> out;
  for (const auto& element : *j) {
    Slot slot;
    from_json(element, slot);
    if (slot.record) out.push_back(std::move(*slot.record));
  }
  return out;
}

std::vector<DockWidgetRecord> DockWidgetRecord::records(std::span<const std::uint8_t> bytes) {
  return records(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<DockWidgetRecord> DockWidgetRecord::readLegacy(const DefaultsStore& dockDefaults) {
  const auto data = dockDefaults.data(legacyKey);
  if (!data) return {};
  return records(std::span<const std::uint8_t>(data->data(), data->size()));
}

std::vector<DockWidgetRecord> DockWidgetRecord::readLegacy() {
  auto store = FileDefaultsStore::open(legacyDomain);
  if (!store) return {};
  return readLegacy(**store);
}

}  // namespace quorvale
