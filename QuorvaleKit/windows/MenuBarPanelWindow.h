#pragma once
// The window of a panel that drops out of the top panel: frameless, transparent, above other
// windows, never activating the application, always drawn as active; and a left release that
// reaches it without its press is completed into a whole click.

#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace quorvale {

// One mouse event as the press guard sees it.
struct MenuBarPanelEvent {
  enum class Kind { leftDown, leftUp, other };
  Kind kind = Kind::other;
  QPointF location;  // in the window
  Qt::KeyboardModifiers modifiers;
  std::uint64_t timestamp = 0;
  int clickCount = 0;
  double pressure = 0;
  bool built = false;  // made by the guard, not by the system
  friend bool operator==(const MenuBarPanelEvent&, const MenuBarPanelEvent&) = default;
};

struct MenuBarPressGuard {
  // A left press went through the window and its release has not yet.
  bool pressed = false;

  // The events to deliver in place of `event`, in order: a release without its press becomes
  // a built press at the same place and time, then the release.
  std::vector<MenuBarPanelEvent> events(const MenuBarPanelEvent& event);
};

class MenuBarPanelWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MenuBarPanelWindow(QSize size);

  bool takesKey() const { return takesKey_; }
  void setTakesKey(bool takes);
  bool canBecomeKeyWindow() const { return takesKey_; }

  const MenuBarPressGuard& pressGuard() const { return pressGuard_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyWindowFlags();
  void keepActivePalette();

  bool takesKey_ = true;
  MenuBarPressGuard pressGuard_;
  bool delivering_ = false;
  bool adjustingPalette_ = false;
};

}  // namespace quorvale
