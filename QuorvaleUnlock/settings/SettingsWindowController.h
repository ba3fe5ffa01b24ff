#pragma once
// The settings window and its owner: shows it at a page, remembers where it was put, closes it
// in two halves (the second on the next turn of the loop, so a quick reopen keeps it), and hands
// the keyboard back to the window that had it, unless the welcome window is still open. The
// window carries the application's commands as Ctrl shortcuts, since Linux has no global menu.

#include <QKeySequence>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/windows/HouseSettings.h"
#include "QuorvaleUnlock/settings/UnlockSettingsRouter.h"
#include "QuorvaleUnlock/settings/UnlockSettingsView.h"
#include "QuorvaleUnlock/settings/linux/X11Activation.h"

namespace quorvale {

class UnlockSettingsWindow : public HouseSettingsWindow {
  Q_OBJECT
 public:
  static constexpr const char* title = "Quorvale Unlock Settings";
  static constexpr const char* frameKey = "Quorvale Unlock Settings Window";
  static constexpr QSize contentSize{820, 700};
  static constexpr QSize minimumContentSize{760, 520};
  explicit UnlockSettingsWindow(QWidget* parent = nullptr);

 signals:
  void willClose();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

// One command of the window: the menu item it stands for.
struct SettingsCommand {
  enum class Kind { about, checkForUpdates, settings, hide, quit, close, minimise };
  Kind kind;
  QString title;
  QKeySequence shortcut;  // empty: none
  friend bool operator==(const SettingsCommand&, const SettingsCommand&) = default;
};

namespace SettingsMenu {
// In menu order; "Check for Updates…" only in a build that can update itself.
std::vector<SettingsCommand> commands(bool canUpdate);
// Hide: minimises every window of the application that takes the keyboard.
void hideApplication();
}  // namespace SettingsMenu

class SettingsWindowController : public QObject {
  Q_OBJECT
 public:
  struct Services {
    SettingsSource* source = nullptr;
    DefaultsStore* defaults = nullptr;  // where the window's frame is kept
    std::function<bool()> welcomeOpen;  // the welcome window is visible or minimised
    std::function<void()> quit;
    std::function<void()> checkForUpdates;
    bool canUpdate = false;
    std::shared_ptr<WindowActivation> activation;  // none: the desktop decides
  };

  explicit SettingsWindowController(Services services, UnlockSettingsRouter& router = UnlockSettingsRouter::shared());
  ~SettingsWindowController() override;

  // Opens the window (building it when there is none) at `section`, or at the router's page.
  void show(std::optional<UnlockSettingsSection> section = std::nullopt);
  UnlockSettingsWindow* window() const { return window_; }
  UnlockSettingsView* view() const { return view_; }
  bool isVisible() const { return window_ && window_->isVisible(); }
  void run(SettingsCommand::Kind command);

 private:
  UnlockSettingsWindow* makeWindow();
  void finishClose();
  void saveFrame();

  Services services_;
  UnlockSettingsRouter& router_;
  QPointer<UnlockSettingsWindow> window_;
  QPointer<UnlockSettingsView> view_;
  std::optional<std::uint64_t> lastOtherWindow_;
};

}  // namespace quorvale
