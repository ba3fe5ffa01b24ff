#pragma once
// One visitor made of several lambdas. std::visit with it does not compile when an alternative of
// the variant has no lambda, so a new alternative cannot be left unhandled by accident.

namespace quorvale {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace quorvale
