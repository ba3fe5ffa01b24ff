#include "QuorvaleKit/shared/SharedChangeNotifier.h"

namespace quorvale {

void InProcessChangeNotifier::post(const std::string& changeKey) {
  // Delivered later, as a bus would, so that a writer never re-enters itself.
  std::weak_ptr<ObserverList<const std::string&>> weak = listeners_;
  loop_.post([weak, changeKey] {
    if (auto listeners = weak.lock()) listeners->notify(changeKey);
  });
}

Subscription InProcessChangeNotifier::listen(std::function<void(const std::string& changeKey)> listener) {
  return listeners_->add(std::move(listener));
}

}  // namespace quorvale
