#include "QuorvaleKit/calendar/AgendaStore.h"

#include <algorithm>

namespace quorvale {

AgendaAccess DefaultsAgendaAuthorization::status() const {
  const auto value = defaults_ ? defaults_->string(key) : std::nullopt;
  if (!value) return AgendaAccess::notAsked;
  return *value == "granted" ? AgendaAccess::granted : AgendaAccess::denied;
}

void DefaultsAgendaAuthorization::request() {
  if (status() == AgendaAccess::notAsked) set(true);
}

void DefaultsAgendaAuthorization::set(bool granted) {
  if (defaults_) (void)defaults_->setString(key, granted ? "granted" : "denied");
}

bool storeEventOverlaps(const AgendaStoreEvent& e, TimePoint from, TimePoint to) {
  if (!e.start || !e.end) return false;
  return *e.start < to && (*e.end > from || *e.start >= from);
}

std::vector<AgendaStoreEvent> InMemoryAgendaStore::events(TimePoint from, TimePoint to) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++reads_;
    hook = hook_;
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  std::vector<AgendaStoreEvent> out;
  std::ranges::copy_if(events_, std::back_inserter(out),
                       [&](const AgendaStoreEvent& e) { return storeEventOverlaps(e, from, to); });
  return out;
}

Subscription InMemoryAgendaStore::watch(std::function<void()> changed) {
  auto entry = std::make_shared<std::function<void()>>(std::move(changed));
  std::lock_guard lock(mutex_);
  watchers_.push_back(entry);
  std::weak_ptr<std::function<void()>> weak = entry;
  return Subscription([this, weak] {
    std::lock_guard inner(mutex_);
    std::erase_if(watchers_, [&](const auto& w) { return w == weak.lock(); });
  });
}

void InMemoryAgendaStore::release() {
  std::lock_guard lock(mutex_);
  ++releases_;
}

void InMemoryAgendaStore::setEvents(std::vector<AgendaStoreEvent> events) {
  std::vector<std::shared_ptr<std::function<void()>>> watchers;
  {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
    watchers = watchers_;
  }
  for (const auto& w : watchers) (*w)();
}

int InMemoryAgendaStore::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int InMemoryAgendaStore::releaseCount() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

void InMemoryAgendaStore::setReadHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace quorvale
