#include "QuorvaleKit/system/widgets/LockScreenWindow.h"

#include <QVBoxLayout>

#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

LockScreenWindow::LockScreenWindow(QWidget* content, const QRect& contentRect, LockScreenSpaces* spaces,
                                   std::function<bool()> isLocked)
    : panel_(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                    Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)),
      spaces_(spaces != nullptr ? spaces : &LockScreenSpaces::process()),
      isLocked_(isLocked ? std::move(isLocked) : [] { return ScreenLock::isLocked(); }) {
  panel_->setAttribute(Qt::WA_TranslucentBackground);
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel_->setFocusPolicy(Qt::NoFocus);
  panel_->setMouseTracking(true);
  auto* layout = new QVBoxLayout(panel_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  if (content != nullptr) layout->addWidget(content);
  panel_->setGeometry(contentRect);
}

LockScreenWindow::~LockScreenWindow() { hide(); }

bool LockScreenWindow::isAvailable() {
  auto& spaces = LockScreenSpaces::process();
  return spaces.backend && spaces.backend->isAvailable();
}

bool LockScreenWindow::show(const QRect& frame) {
  if (!isLocked_()) return false;
  if (!spaces_->ensureSpace()) return false;
  panel_->setGeometry(frame);
  panel_->show();
  panel_->raise();
  if (!isOnLockScreen_) {
    spaces_->backend->addWindow(static_cast<std::uint64_t>(panel_->winId()));
    isOnLockScreen_ = true;
  }
  return isOnLockScreen_;
}

void LockScreenWindow::hide() {
  if (isOnLockScreen_) spaces_->backend->removeWindow(static_cast<std::uint64_t>(panel_->winId()));
  isOnLockScreen_ = false;
  panel_->hide();
}

void LockScreenWindow::showPreview(const QRect& frame) {
  panel_->setGeometry(frame);
  panel_->show();
  panel_->raise();
}

bool LockScreenWindow::acceptsMouse() const { return !panel_->testAttribute(Qt::WA_TransparentForMouseEvents); }

void LockScreenWindow::setAcceptsMouse(bool accepts) {
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents, !accepts);
}

}  // namespace quorvale
