#pragma once
// Where agenda events come from: the desktop's calendar server, a folder of iCalendar files, or an
// in-memory list. Reads block and run on a reader's own thread; change callbacks may come on any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

class AgendaStore {
 public:
  virtual ~AgendaStore() = default;
  // Every occurrence that overlaps [from, to), recurrences expanded, cancelled and declined ones marked.
  virtual std::vector<AgendaStoreEvent> events(TimePoint from, TimePoint to) = 0;
  // Called after the calendars change; the store may call it on any thread.
  virtual Subscription watch(std::function<void()> changed) = 0;
  // Drops connections and caches; the next read opens them again.
  virtual void release() {}
};

// Whether the user lets the kit read calendars: a kit setting, since the desktop has no per-application
// calendar permission. Requests come from the user's own action in a widget.
class AgendaAuthorization {
 public:
  virtual ~AgendaAuthorization() = default;
  virtual AgendaAccess status() const = 0;
  // Grants access when the user was never asked; an answer already given stands until changed in settings.
  virtual void request() = 0;
};

// The setting kept under "calendarAccess" ("granted" or "denied"; absent means never asked).
class DefaultsAgendaAuthorization final : public AgendaAuthorization {
 public:
  static constexpr std::string_view key = "calendarAccess";
  explicit DefaultsAgendaAuthorization(std::shared_ptr<DefaultsStore> defaults) : defaults_(std::move(defaults)) {}
  AgendaAccess status() const override;
  void request() override;
  // What the settings page writes.
  void set(bool granted);

 private:
  std::shared_ptr<DefaultsStore> defaults_;
};

// Events held in memory: demos and tests. Thread-safe.
class InMemoryAgendaStore final : public AgendaStore {
 public:
  std::vector<AgendaStoreEvent> events(TimePoint from, TimePoint to) override;
  Subscription watch(std::function<void()> changed) override;
  void release() override;
  // Replaces the events and tells the watchers.
  void setEvents(std::vector<AgendaStoreEvent> events);
  int readCount() const;
  int releaseCount() const;
  // Runs inside every read, on the reader's thread, before the events are copied.
  void setReadHook(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  std::vector<AgendaStoreEvent> events_;
  std::vector<std::shared_ptr<std::function<void()>>> watchers_;
  std::function<void()> hook_;
  int reads_ = 0;
  int releases_ = 0;
};

// Whether an occurrence touches [from, to) the way calendar stores answer a range query.
bool storeEventOverlaps(const AgendaStoreEvent& event, TimePoint from, TimePoint to);

}  // namespace quorvale
