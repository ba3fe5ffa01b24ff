#pragma once
// One application per session: the first process owns app.kelpmarrows.unlock on the session bus
// and answers org.freedesktop.Application; a later one calls Activate on it and ends.

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>

namespace quorvale {

class SingleInstance {
 public:
  static constexpr const char* busName = "app.kelpmarrows.unlock";
  static constexpr const char* objectPath = "/app/kelpmarrows/unlock";

  explicit SingleInstance(QDBusConnection bus);
  ~SingleInstance();
  // True when this process now owns the name; `onActivate` runs for each Activate call.
  bool claim(std::function<void()> onActivate);
  // Asks the owner of the name to activate; true when it answered.
  bool activateRunning();

 private:
  QDBusConnection bus_;
  std::unique_ptr<QObject> adaptor_;
  bool claimed_ = false;
};

}  // namespace quorvale
