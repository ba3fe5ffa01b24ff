#pragma once
// The token a pretend change watch hands out: the watch's callback waits in `slot` until the
// monitor lets go of the token.

#include <functional>
#include <memory>

namespace quorvale::test {

inline std::shared_ptr<void> watchToken(std::function<void()>& slot, std::function<void()> changed) {
  slot = std::move(changed);
  return std::shared_ptr<void>(new int(0), [&slot](void* token) {
    delete static_cast<int*>(token);
    slot = nullptr;
  });
}

}  // namespace quorvale::test
