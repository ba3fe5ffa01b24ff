#pragma once
// The panel meant to be seen above the lock screen: frameless, always on top, never focused,
// transparent to the mouse unless asked. On Linux no space above a locker exists, so show()
// answers false; showPreview() puts the same panel on the ordinary desktop.

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "QuorvaleKit/system/LockScreenSpace.h"

namespace quorvale {

class LockScreenWindow {
 public:
  // content: the view to host (the panel takes it over). spaces and isLocked default to the
  // process's backend and the session's lock state.
  LockScreenWindow(QWidget* content, const QRect& contentRect, LockScreenSpaces* spaces = nullptr,
                   std::function<bool()> isLocked = nullptr);
  ~LockScreenWindow();
  LockScreenWindow(const LockScreenWindow&) = delete;
  LockScreenWindow& operator=(const LockScreenWindow&) = delete;

  static bool isAvailable();

  // Above the lock screen at the frame; false (and nothing touched) when the screen is not
  // locked or no lock-screen space exists.
  bool show(const QRect& frame);
  // Off the lock screen and out of sight.
  void hide();
  // The unlocked preview: the same panel at the frame, on top of the desktop, not activated.
  void showPreview(const QRect& frame);

  bool acceptsMouse() const;
  void setAcceptsMouse(bool accepts);
  bool isOnLockScreen() const { return isOnLockScreen_; }
  QWidget& panel() { return *panel_; }

 private:
  std::unique_ptr<QWidget> panel_;
  LockScreenSpaces* spaces_;
  std::function<bool()> isLocked_;
  bool isOnLockScreen_ = false;
};

}  // namespace quorvale
