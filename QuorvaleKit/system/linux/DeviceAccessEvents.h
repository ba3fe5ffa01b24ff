#pragma once
// Fires when a device node may have changed who can open it: its permissions or owner changed,
// or it appeared or went away (a udev rule applied, a module loaded). Main thread.

#include <filesystem>
#include <memory>

#include "QuorvaleKit/system/AccessibilityWatcher.h"

class QFileSystemWatcher;

namespace quorvale {

class DeviceAccessEvents final : public EventSource {
 public:
  explicit DeviceAccessEvents(std::filesystem::path device);
  ~DeviceAccessEvents() override;
  Subscription subscribe(std::function<void()> handler) override;

 private:
  void rewatch();
  std::filesystem::path device_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
  ObserverList<> observers_;
};

}  // namespace quorvale
