#pragma once
// Shared-document announcements as a broadcast signal on the session bus: path "/app/kelpmarrows",
// interface "app.kelpmarrows.shared.changed", member "Changed", the change key as its one string argument.
// Heard only from senders the bus says run as this user, asked while they are still connected; every
// listener queues for kListenersName, and a sender's flush() waits until each has caught up with it.

#include <QDBusConnection>
#include <memory>

#include "QuorvaleKit/shared/SharedChangeNotifier.h"

namespace quorvale {

class DBusChangeReceiver;

class DBusSharedChangeNotifier final : public SharedChangeNotifier {
 public:
  static constexpr const char* kPath = "/app/kelpmarrows";
  static constexpr const char* kInterface = "app.kelpmarrows.shared.changed";
  static constexpr const char* kMember = "Changed";
  static constexpr const char* kListenersName = "app.kelpmarrows.shared.listeners";
  static constexpr const char* kListenerPath = "/app/kelpmarrows/shared";
  // The longest flush() waits for listeners, all of them together.
  static constexpr int kFlushMs = 2000;

  // Create on the main thread: signals are received there and handed to listeners through `loop`.
  DBusSharedChangeNotifier(QDBusConnection bus, MainLoop& loop);
  ~DBusSharedChangeNotifier() override;

  void post(const std::string& changeKey) override;
  // Returns once every other listener has handled what this process sent before (and so asked the bus
  // who sent it), or after kFlushMs.
  void flush() override;
  Subscription listen(std::function<void(const std::string& changeKey)> listener) override;

 private:
  QDBusConnection bus_;
  std::unique_ptr<DBusChangeReceiver> receiver_;
};

}  // namespace quorvale
