#include "QuorvaleKit/windows/MenuBarPanelWindow.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>

#include "QuorvaleKit/windows/linux/X11Pointer.h"

namespace quorvale {

std::vector<MenuBarPanelEvent> MenuBarPressGuard::events(const MenuBarPanelEvent& event) {
  std::vector<MenuBarPanelEvent> out;
  if (event.kind == MenuBarPanelEvent::Kind::leftUp && !pressed) {
    MenuBarPanelEvent down = event;
    down.kind = MenuBarPanelEvent::Kind::leftDown;
    down.clickCount = std::max(event.clickCount, 1);
    down.pressure = 1.0;
    down.built = true;
    out.push_back(down);
  } else if (event.kind == MenuBarPanelEvent::Kind::leftDown) {
    pressed = true;
  }
  out.push_back(event);
  if (event.kind == MenuBarPanelEvent::Kind::leftUp) pressed = false;
  return out;
}

MenuBarPanelWindow::MenuBarPanelWindow(QSize size) {
  resize(size);
  move(0, 0);
  applyWindowFlags();
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  keepActivePalette();
  create();
  windowHandle()->installEventFilter(this);
}

void MenuBarPanelWindow::applyWindowFlags() {
  // A tool window stays out of the taskbar and the window cycle; on top of everything else.
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
  if (!takesKey_) flags |= Qt::WindowDoesNotAcceptFocus;
  const bool wasVisible = isVisible();
  setWindowFlags(flags);
  // Changing the flags hides a shown window; showing it makes a new native one (see showEvent).
  if (wasVisible) show();
}

void MenuBarPanelWindow::showEvent(QShowEvent* event) {
  // Each native window the panel gets must pass its events through the guard; installing
  // the filter again on the same window only moves it to the front.
  if (windowHandle()) {
    windowHandle()->installEventFilter(this);
    // Shown before the native window maps: the window manager reads the wish as it manages it.
    if (isWindow()) x11ShowOnAllWorkspaces(windowHandle()->winId(), false);
  }
  QWidget::showEvent(event);
}

void MenuBarPanelWindow::setTakesKey(bool takes) {
  if (takes == takesKey_) return;
  takesKey_ = takes;
  applyWindowFlags();
}

void MenuBarPanelWindow::keepActivePalette() {
  // The panel never activates the application, so it would otherwise always look inactive.
  adjustingPalette_ = true;
  QPalette p = palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    p.setBrush(QPalette::Inactive, r, p.brush(QPalette::Active, r));
  }
  setPalette(p);
  adjustingPalette_ = false;
}

void MenuBarPanelWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange && !adjustingPalette_) keepActivePalette();
  QWidget::changeEvent(event);
}

bool MenuBarPanelWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != windowHandle() || delivering_) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  MenuBarPanelEvent seen;
  if (mouse->button() == Qt::LeftButton) {
    seen.kind = type == QEvent::MouseButtonPress ? MenuBarPanelEvent::Kind::leftDown : MenuBarPanelEvent::Kind::leftUp;
  }
  seen.location = mouse->position();
  seen.modifiers = mouse->modifiers();
  seen.timestamp = mouse->timestamp();
  seen.clickCount = 1;
  for (const MenuBarPanelEvent& e : pressGuard_.events(seen)) {
    if (!e.built) continue;
    QMouseEvent press(QEvent::MouseButtonPress, mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                      Qt::LeftButton, mouse->buttons() | Qt::LeftButton, mouse->modifiers(), mouse->pointingDevice());
    press.setTimestamp(mouse->timestamp());
    delivering_ = true;
    QCoreApplication::sendEvent(windowHandle(), &press);
    delivering_ = false;
  }
  // The incoming event itself goes on as usual.
  return false;
}

}  // namespace quorvale
