#pragma once
// Keeps a callback from running after its owner is gone: the one way an owner guards the
// callbacks it hands to timers, the main loop and other services.

#include <memory>
#include <utility>

namespace quorvale {

// A member of the owner; callbacks made with guarded() do nothing once the owner is gone. Make
// them and call them on the owner's thread (the main loop): the guard orders a callback against
// the owner's destruction only there. Work on other threads belongs on a Worker declared after
// the guard, so that it is joined before anything it uses goes.
class LifetimeGuard {
 public:
  LifetimeGuard() = default;
  LifetimeGuard(const LifetimeGuard&) = delete;
  LifetimeGuard& operator=(const LifetimeGuard&) = delete;

  template <class F>
  auto guarded(F f) const {
    return [alive = std::weak_ptr<const char>(alive_), f = std::move(f)](auto&&... args) mutable {
      if (alive.expired()) return;
      f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace quorvale
