#pragma once
// The to-do widgets' shared lists: one list per widget, items with a title and a done mark, shown open first.
// Item and list operations change a plain value; the shared document runs them under its lock.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/DockWidgetRecord.h"

namespace quorvale {

struct SharedToDoItem {
  Uuid id;
  std::string title;
  bool done = false;
  friend bool operator==(const SharedToDoItem&, const SharedToDoItem&) = default;
};

struct SharedToDoList {
  static constexpr std::size_t maximumTitleLength = 200;
  static constexpr std::size_t maximumItems = 500;

  Uuid id;
  std::vector<SharedToDoItem> items;
  std::optional<Uuid> ownerWidget;

  std::vector<SharedToDoItem> openItems() const;
  std::vector<SharedToDoItem> doneItems() const;
  // The display order: open items, then done items, each in stored order.
  std::vector<SharedToDoItem> orderedItems() const;

  // Joins the end of the open items; none for a blank title or a full list.
  std::optional<SharedToDoItem> add(std::string_view title, const Uuid& id);
  void setDone(bool done, const Uuid& id);
  void rename(const Uuid& id, std::string_view title);
  void remove(const Uuid& id);
  std::int64_t clearDone();
  // Moves an open item among the open items (position clamped) and gathers the done items after them.
  void move(const Uuid& id, std::int64_t position);

  friend bool operator==(const SharedToDoList&, const SharedToDoList&) = default;
};

struct SharedToDos {
  static constexpr const char* documentName = "todos";
  static constexpr std::int64_t currentVersion = 1;

  std::int64_t version = currentVersion;
  std::vector<SharedToDoList> lists;
  std::vector<std::string> imported;

  std::optional<SharedToDoList> list(const Uuid& id) const;
  // Runs the change on the list with that id, appending a new empty list first when there is none.
  void updateList(const Uuid& id, const std::function<void(SharedToDoList&)>& change);
  // Takes over the older dock application's to-do widgets once per widget, then records the marker.
  void importDockWidgets(const std::vector<DockWidgetRecord>& records, const std::string& marker);

  friend bool operator==(const SharedToDos&, const SharedToDos&) = default;
};

void to_json(nlohmann::json& j, const SharedToDoItem& item);
void to_json(nlohmann::json& j, const SharedToDoList& list);
void to_json(nlohmann::json& j, const SharedToDos& todos);
// Lenient: bad lists and items are dropped, the first of a repeated id wins; only a non-object fails.
void from_json(const nlohmann::json& j, SharedToDos& todos);

}  // namespace quorvale
