#include "QuorvaleUnlock/settings/SettingsWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace quorvale {

UnlockSettingsWindow::UnlockSettingsWindow(QWidget* parent)
    : HouseSettingsWindow(QStringLiteral("settings"), contentSize, parent) {
  setWindowTitle(QString::fromUtf8(title));
  setMinimumSize(minimumContentSize);
  // Not a window to zoom or to fill the screen.
  zoomButton()->setEnabled(false);
  zoomButton()->hide();
  placeWindowButtons();
}

void UnlockSettingsWindow::closeEvent(QCloseEvent* event) {
  emit willClose();
  HouseSettingsWindow::closeEvent(event);
}

void UnlockSettingsWindow::resizeEvent(QResizeEvent* event) { HouseSettingsWindow::resizeEvent(event); }

namespace SettingsMenu {

std::vector<SettingsCommand> commands(bool canUpdate) {
  using K = SettingsCommand::Kind;
  std::vector<SettingsCommand> out{{K::about, QStringLiteral("About Quorvale Unlock"), {}}};
  if (canUpdate) out.push_back({K::checkForUpdates, QStringLiteral("Check for Updates\u2026"), {}});
  out.push_back({K::settings, QStringLiteral("Settings\u2026"), QKeySequence(QStringLiteral("Ctrl+,"))});
  out.push_back({K::hide, QStringLiteral("Hide Quorvale Unlock"), QKeySequence(QStringLiteral("Ctrl+H"))});
  out.push_back({K::quit, QStringLiteral("Quit Quorvale Unlock"), QKeySequence(QStringLiteral("Ctrl+Q"))});
  out.push_back({K::close, QStringLiteral("Close"), QKeySequence(QStringLiteral("Ctrl+W"))});
  out.push_back({K::minimise, QStringLiteral("Minimise"), QKeySequence(QStringLiteral("Ctrl+M"))});
  return out;
}

void hideApplication() {
  // Floating panels that take no focus (the lock-screen island) stay on screen.
  for (auto* w : QApplication::topLevelWidgets()) {
    const auto type = w->windowType();
    if (!w->isVisible() || w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) || type == Qt::Tool ||
        type == Qt::ToolTip || type == Qt::Popup || type == Qt::SplashScreen)
      continue;
    w->showMinimized();
  }
}

}  // namespace SettingsMenu

SettingsWindowController::SettingsWindowController(Services services, UnlockSettingsRouter& router)
    : services_(std::move(services)), router_(router) {}

SettingsWindowController::~SettingsWindowController() {
  if (window_) {
    saveFrame();
    delete window_.data();
  }
}

void SettingsWindowController::show(std::optional<UnlockSettingsSection> section) {
  if (section) router_.setSection(*section);
  services_.source->refresh();
  if (services_.activation && !isVisible()) {
    // Remember whose window had the keyboard, unless it is one of ours.
    if (const auto active = services_.activation->activeWindow()) {
      bool ours = false;
      for (auto* w : QGuiApplication::topLevelWindows())
        if (w->winId() == *active) ours = true;
      if (!ours) lastOtherWindow_ = active;
    }
  }
  if (!window_) window_ = makeWindow();
  window_->showNormal();
  window_->raise();
  window_->activateWindow();
}

UnlockSettingsWindow* SettingsWindowController::makeWindow() {
  auto* window = new UnlockSettingsWindow();
  view_ = new UnlockSettingsView(router_, *services_.source);
  window->setContentWidget(view_);
  for (const auto& command : SettingsMenu::commands(services_.canUpdate)) {
    auto* action = new QAction(command.title, window);
    action->setShortcut(command.shortcut);
    action->setShortcutContext(Qt::WindowShortcut);  // only while this window is in front
    connect(action, &QAction::triggered, this, [this, kind = command.kind] { run(kind); });
    window->addAction(action);
  }
  connect(window, &UnlockSettingsWindow::willClose, this, [this] {
    saveFrame();
    QTimer::singleShot(0, this, [this] { finishClose(); });
  });
  bool restored = false;
  if (services_.defaults) {
    if (auto saved = services_.defaults->string(UnlockSettingsWindow::frameKey))
      restored = window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)));
  }
  if (!restored) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), UnlockSettingsWindow::contentSize);
      frame.moveCenter(screen->availableGeometry().center());
      window->setGeometry(frame);
    }
  }
  return window;
}

void SettingsWindowController::saveFrame() {
  if (!window_ || !services_.defaults) return;
  services_.defaults->setString(UnlockSettingsWindow::frameKey, window_->saveGeometry().toBase64().toStdString());
}

void SettingsWindowController::finishClose() {
  if (!window_) return;
  if (window_->isVisible()) return;  // shown again before this ran: it stays
  window_->deleteLater();
  window_ = nullptr;
  view_ = nullptr;
  if (services_.welcomeOpen && services_.welcomeOpen()) return;
  if (services_.activation && lastOtherWindow_) services_.activation->activate(*lastOtherWindow_);
}

void SettingsWindowController::run(SettingsCommand::Kind command) {
  using K = SettingsCommand::Kind;
  switch (command) {
    case K::about:
      show(UnlockSettingsSection::about);
      return;
    case K::checkForUpdates:
      if (services_.checkForUpdates) services_.checkForUpdates();
      return;
    case K::settings:
      show();
      return;
    case K::hide:
      SettingsMenu::hideApplication();
      return;
    case K::quit:
      if (services_.quit) services_.quit();
      return;
    case K::close:
      if (window_) window_->close();
      return;
    case K::minimise:
      if (window_) window_->showMinimized();
      return;
  }
}

}  // namespace quorvale
