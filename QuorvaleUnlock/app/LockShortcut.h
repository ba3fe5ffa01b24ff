#pragma once
// The keys that lock this desktop, as its own settings name them, for the set-up's last page:
// GNOME's screensaver binding, or the Xfce shortcut that runs its locker. Parsing is pure; the
// desktop is read through a small interface that tests replace.

#include <QDBusConnection>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

namespace LockShortcuts {
// "<Super>l" → {"Super", "L"}; "<Primary><Alt>l" → {"Ctrl", "Alt", "L"}. None for an empty or
// disabled binding, or one that is not an accelerator.
std::optional<std::vector<std::string>> keysOf(std::string_view accelerator);
// Xfce's custom commands ("/commands/custom/<Primary><Alt>l" → "xflock4"): the keys of the first
// binding, in key order, whose command locks the screen.
std::optional<std::vector<std::string>> keysFromXfceCommands(const std::map<std::string, std::string>& commands);
}  // namespace LockShortcuts

using LockKeys = std::optional<std::vector<std::string>>;

class LockShortcutSource {
 public:
  virtual ~LockShortcutSource() = default;
  // Answers, on the main thread and maybe later, the keys or none when the desktop does not say
  // (the page then speaks of "your lock shortcut").
  virtual void readLockKeys(std::function<void(LockKeys)> done) = 0;
};

// Reads GNOME's settings, then asks Xfce's settings daemon on the session bus without waiting.
class DesktopLockShortcut final : public LockShortcutSource {
 public:
  explicit DesktopLockShortcut(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
  void readLockKeys(std::function<void(LockKeys)> done) override;
  // Xfce's part alone, for tests over a private bus.
  void readXfceLockKeys(std::function<void(LockKeys)> done);

 private:
  QDBusConnection bus_;
};

}  // namespace quorvale
