#pragma once
// The published-state shape every data service shows, forwarded once to the service's DemandService:
// demand(), state(), hasPublished(), observe(), setDemo() and demo().

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

// A service derives from PublishedState<Itself>, keeps its DemandService in a member named `service_` (last,
// so its worker goes before what its reads use) and makes this base a friend. The types are looked up only
// when a member is used, so they may be the service's own nested types. A service that does more on a demo
// or a demand declares its own `setDemo` or `demand`, which hides this one.
template <class Derived>
class PublishedState {
  template <class S>
  using ServiceOf = std::remove_cvref_t<decltype(std::declval<S&>().service_)>;

 public:
  template <class S = Derived>
  requires std::same_as<typename ServiceOf<S>::DemandType, Wanted>
  [[nodiscard]] DemandToken demand() { return published().demand(); }
  template <class S = Derived>
  requires(!std::same_as<typename ServiceOf<S>::DemandType, Wanted>) [[nodiscard]] DemandToken
      demand(typename ServiceOf<S>::DemandType demand) {
    return published().demand(std::move(demand));
  }
  const auto& state() const { return published().state(); }
  // A read has brought the state, or a demo stands in for one.
  bool hasPublished() const { return published().hasPublished(); }
  // Runs after the state changed or the first read landed, until the subscription ends; an observer of
  // nothing reads the service's accessors.
  template <class Observer>
  Subscription observe(Observer&& observer) {
    return published().observe(std::forward<Observer>(observer));
  }
  // A demo stands in at once and no read is planned; its end shows the cleared state and reads again.
  template <class S = Derived>
  void setDemo(std::optional<typename ServiceOf<S>::State> demo) {
    published().setDemo(std::move(demo));
  }
  const auto& demo() const { return published().demo(); }

 protected:
  PublishedState() = default;
  ~PublishedState() = default;

 private:
  auto& published() { return static_cast<Derived&>(*this).service_; }
  const auto& published() const { return static_cast<const Derived&>(*this).service_; }
};

}  // namespace quorvale
