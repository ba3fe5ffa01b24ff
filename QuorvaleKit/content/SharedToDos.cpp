#include "QuorvaleKit/content/SharedToDos.h"

#include <algorithm>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {
namespace {

std::optional<SharedToDoItem> readToDoItem(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto* id = content::member(j, "id");
  const auto* title = content::member(j, "title");
  if (!id || !title || !title->is_string()) return std::nullopt;
  auto uuid = content::readUuid(*id);
  if (!uuid) return std::nullopt;
  const auto* done = content::member(j, "done");
  return SharedToDoItem{*uuid, title->get<std::string>(), done && done->is_boolean() && done->get<bool>()};
}

std::optional<SharedToDoList> readList(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto* id = content::member(j, "id");
  std::optional<Uuid> uuid = id ? content::readUuid(*id) : std::nullopt;
  if (!uuid) return std::nullopt;
  SharedToDoList list{*uuid, {}, std::nullopt};
  if (const auto* items = content::member(j, "items"); items && items->is_array()) {
    for (const auto& e : *items) {
      auto item = readToDoItem(e);
      if (!item) continue;
      if (std::none_of(list.items.begin(), list.items.end(), [&](const auto& i) { return i.id == item->id; }))
        list.items.push_back(std::move(*item));
    }
  }
  if (const auto* owner = content::member(j, "ownerWidget")) list.ownerWidget = content::readUuid(*owner);
  return list;
}

struct DockItem {
  std::optional<Uuid> id;
  std::string title;
  std::optional<bool> done;
};

std::optional<DockItem> readDockItem(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto* title = content::member(j, "title");
  if (!title || !title->is_string()) return std::nullopt;
  DockItem item{std::nullopt, title->get<std::string>(), std::nullopt};
  if (const auto* id = content::member(j, "id")) {
    item.id = content::readUuid(*id);
    if (!item.id) return std::nullopt;
  }
  if (const auto* done = content::member(j, "done")) {
    if (!done->is_boolean()) return std::nullopt;
    item.done = done->get<bool>();
  }
  return item;
}

// The record's id with its last two bytes, read big-endian, XORed with the element's position.
Uuid derivedItemId(const Uuid& record, std::size_t position) {
  auto bytes = record.bytes();
  const auto low = static_cast<std::uint16_t>((bytes[14] << 8 | bytes[15]) ^ (position % 65536));
  bytes[14] = static_cast<std::uint8_t>(low >> 8);
  bytes[15] = static_cast<std::uint8_t>(low & 0xFF);
  return Uuid(bytes);
}

}  // namespace

std::vector<SharedToDoItem> SharedToDoList::openItems() const {
  std::vector<SharedToDoItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out), [](const auto& i) { return !i.done; });
  return out;
}

std::vector<SharedToDoItem> SharedToDoList::doneItems() const {
  std::vector<SharedToDoItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out), [](const auto& i) { return i.done; });
  return out;
}

std::vector<SharedToDoItem> SharedToDoList::orderedItems() const {
  auto out = openItems();
  auto done = doneItems();
  out.insert(out.end(), done.begin(), done.end());
  return out;
}

std::optional<SharedToDoItem> SharedToDoList::add(std::string_view text, const Uuid& newId) {
  std::string t = content::title(text, maximumTitleLength);
  if (t.empty() || items.size() >= maximumItems) return std::nullopt;
  SharedToDoItem item{newId, std::move(t), false};
  const auto lastOpen = std::find_if(items.rbegin(), items.rend(), [](const auto& i) { return !i.done; });
  const auto at = lastOpen == items.rend() ? items.begin() : lastOpen.base();
  items.insert(at, item);
  return item;
}

void SharedToDoList::setDone(bool done, const Uuid& itemId) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == itemId; });
  if (it != items.end()) it->done = done;
}

void SharedToDoList::rename(const Uuid& itemId, std::string_view text) {
  std::string t = content::title(text, maximumTitleLength);
  if (t.empty()) return;
  const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == itemId; });
  if (it != items.end()) it->title = std::move(t);
}

void SharedToDoList::remove(const Uuid& itemId) {
  std::erase_if(items, [&](const auto& i) { return i.id == itemId; });
}

std::int64_t SharedToDoList::clearDone() {
  return static_cast<std::int64_t>(std::erase_if(items, [](const auto& i) { return i.done; }));
}

void SharedToDoList::move(const Uuid& itemId, std::int64_t position) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == itemId && !i.done; });
  if (it == items.end()) return;
  const SharedToDoItem moving = *it;
  auto open = openItems();
  std::erase_if(open, [&](const auto& i) { return i.id == itemId; });
  const auto target =
      static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(open.size())));
  open.insert(open.begin() + static_cast<std::ptrdiff_t>(target), moving);
  auto done = doneItems();
  open.insert(open.end(), done.begin(), done.end());
  items = std::move(open);
}

std::optional<SharedToDoList> SharedToDos::list(const Uuid& id) const {
  const auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.id == id; });
  if (it == lists.end()) return std::nullopt;
  return *it;
}

void SharedToDos::updateList(const Uuid& id, const std::function<void(SharedToDoList&)>& change) {
  const auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.id == id; });
  if (it != lists.end()) {
    change(*it);
    return;
  }
  SharedToDoList fresh{id, {}, std::nullopt};
  change(fresh);
  lists.push_back(std::move(fresh));
}

void SharedToDos::importDockWidgets(const std::vector<DockWidgetRecord>& records, const std::string& marker) {
  for (const auto& record : records) {
    if (record.kind != "todo") continue;
    if (std::any_of(lists.begin(), lists.end(),
                    [&](const auto& l) { return l.id == record.id || l.ownerWidget == record.id; }))
      continue;
    const auto text = record.options.find("items");
    if (text == record.options.end()) continue;
    std::vector<DockItem> elements;
    if (auto parsed = parseJson(text->second); parsed && parsed->is_array())
      for (const auto& e : *parsed)
        if (auto item = readDockItem(e)) elements.push_back(std::move(*item));
    std::vector<SharedToDoItem> taken;
    for (std::size_t n = 0; n < elements.size(); ++n) {
      std::string t = content::title(elements[n].title, SharedToDoList::maximumTitleLength);
      const Uuid itemId = elements[n].id.value_or(derivedItemId(record.id, n + 1));
      if (t.empty() || std::any_of(taken.begin(), taken.end(), [&](const auto& i) { return i.id == itemId; })) continue;
      taken.push_back({itemId, std::move(t), elements[n].done.value_or(false)});
    }
    if (taken.empty()) continue;
    lists.push_back({record.id, std::move(taken), record.id});
  }
  if (std::find(imported.begin(), imported.end(), marker) == imported.end()) imported.push_back(marker);
}

void to_json(nlohmann::json& j, const SharedToDoItem& item) {
  j = nlohmann::json{{"id", content::uuidJson(item.id)}, {"title", item.title}, {"done", item.done}};
}

void to_json(nlohmann::json& j, const SharedToDoList& list) {
  j = nlohmann::json{{"id", content::uuidJson(list.id)}, {"items", list.items}};
  if (list.ownerWidget) j["ownerWidget"] = content::uuidJson(*list.ownerWidget);
}

void to_json(nlohmann::json& j, const SharedToDos& todos) {
  j = nlohmann::json{{"version", todos.version}, {"lists", todos.lists}, {"imported", todos.imported}};
}

void from_json(const nlohmann::json& j, SharedToDos& todos) {
  if (!j.is_object()) throw std::invalid_argument("to-dos: not an object");
  todos = SharedToDos{};
  if (const auto* v = content::member(j, "version"); v && v->is_number_integer())
    todos.version = v->get<std::int64_t>();
  if (const auto* lists = content::member(j, "lists"); lists && lists->is_array()) {
    for (const auto& e : *lists) {
      auto list = readList(e);
      if (!list) continue;
      if (std::none_of(todos.lists.begin(), todos.lists.end(), [&](const auto& l) { return l.id == list->id; }))
        todos.lists.push_back(std::move(*list));
    }
  }
  if (const auto* imported = content::member(j, "imported");
      imported && imported->is_array() &&
      std::all_of(imported->begin(), imported->end(), [](const auto& e) { return e.is_string(); }))
    todos.imported = imported->get<std::vector<std::string>>();
}

}  // namespace quorvale
