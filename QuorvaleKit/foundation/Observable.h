#pragma once
// A main-thread observer list with subscriptions that end when their token goes.
// Observers may subscribe or unsubscribe while being told; a removed observer is not called again.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvale {

// Ends its registration when destroyed or cancelled; movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

template <class... Args>
class ObserverList {
 public:
  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  Subscription add(std::function<void(Args...)> observer) {
    auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
    entries_->push_back(entry);
    std::weak_ptr<std::vector<std::shared_ptr<Entry>>> weakList = entries_;
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakList, weakEntry] {
      auto list = weakList.lock();
      auto e = weakEntry.lock();
      if (!e) return;
      e->active = false;
      if (list) std::erase(*list, e);
    });
  }

  void notify(Args... args) const {
    const auto snapshot = *entries_;
    for (const auto& e : snapshot) {
      if (e->active) e->observer(args...);
    }
  }

  bool empty() const { return entries_->empty(); }

 private:
  struct Entry {
    std::function<void(Args...)> observer;
    bool active;
  };
  std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_ =
      std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace quorvale
