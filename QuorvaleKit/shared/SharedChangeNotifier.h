#pragma once
// Carries a shared document's change key to every process of the user, the sender included,
// and hands each key heard to its listeners on the main loop.

#include <functional>
#include <string>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

class SharedChangeNotifier {
 public:
  virtual ~SharedChangeNotifier() = default;
  // Announces a write of the document with this change key.
  virtual void post(const std::string& changeKey) = 0;
  // Blocks until what was posted has left this process: a process about to quit calls it, or its
  // last announcements may never be sent.
  virtual void flush() {}
  // The listener runs on the main loop for each announcement heard, this process's own included.
  virtual Subscription listen(std::function<void(const std::string& changeKey)> listener) = 0;
};

// Within one process only: every notifier made on the same loop hears nothing of another process.
// Serves the tests and runs where no session bus exists.
class InProcessChangeNotifier final : public SharedChangeNotifier {
 public:
  explicit InProcessChangeNotifier(MainLoop& loop) : loop_(loop) {}
  void post(const std::string& changeKey) override;
  Subscription listen(std::function<void(const std::string& changeKey)> listener) override;

 private:
  MainLoop& loop_;
  std::shared_ptr<ObserverList<const std::string&>> listeners_ = std::make_shared<ObserverList<const std::string&>>();
};

}  // namespace quorvale
