#pragma once
// Keeps a callback from running after its owner is gone: the one way an owner guards the
// callbacks it hands to timers, the main loop and other services.

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

// A member of the owner; callbacks made with guarded() do nothing once the owner is gone. Make
// them and call them on the owner's thread (the main loop): the guard orders a callback against
// the owner's destruction only there. Work on other threads belongs on a Worker declared after
// the guard, so that it is joined before anything it uses goes, and hands its results back with
// posted().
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

  // Made on the owner's thread; the result may be called on any thread (a Worker's task) and posts
  // the callback with copies of its arguments to `loop`, where it runs only if the owner still lives.
  // The check happens on the main thread, never where the result is called: a worker that checked
  // for itself could find the owner alive a moment before the main thread destroys it.
  template <class F>
  auto posted(MainLoop& loop, F f) const {
    return [loop = &loop, callback = guarded(std::move(f))](auto&&... args) {
      loop->post([callback, values = std::make_tuple(
                                std::decay_t<decltype(args)>(std::forward<decltype(args)>(args))...)]() mutable {
        std::apply([&](auto&... value) { callback(std::move(value)...); }, values);
      });
    };
  }

  // A test any thread may make, false once the owner is gone: only a hint for skipping work nobody will
  // take, since the owner may go right after a true. Results still go back through posted().
  auto liveness() const {
    return [alive = std::weak_ptr<const char>(alive_)] { return !alive.expired(); };
  }

 private:
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace quorvale
