#include "QuorvaleKit/windows/linux/TrayStatusItem.h"

namespace quorvale {

TrayStatusItem::TrayStatusItem() : tray_(new QSystemTrayIcon(this)) {
  connect(tray_, &QSystemTrayIcon::activated, this, &TrayStatusItem::activated);
}

TrayStatusItem::~TrayStatusItem() = default;

bool TrayStatusItem::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusItem::setImage(const QIcon& image) { tray_->setIcon(image); }

// The tray reads the tool tip as the item's title, which screen readers announce.
void TrayStatusItem::setAccessibilityLabel(const QString& label) { tray_->setToolTip(label); }

// Trays order items by their own rules and offer no name to keep a place under.
void TrayStatusItem::setAutosaveName(const QString& name) { autosaveName_ = name; }

// Trays that let the user hide an item do so on their side and tell the item nothing.
void TrayStatusItem::setRemovalAllowed(bool) {}

bool TrayStatusItem::isVisible() const { return tray_->isVisible(); }

void TrayStatusItem::setVisible(bool visible) {
  if (visible == tray_->isVisible()) return;
  tray_->setVisible(visible);
  if (visibilityChanged_) visibilityChanged_(visible);
}

void TrayStatusItem::setVisibilityHandler(std::function<void(bool)> handler) {
  visibilityChanged_ = std::move(handler);
}

// The tray icon object is the button. Without a tray it shows nowhere and no click arrives,
// so the panel simply never opens; callers offer their window another way (trayAvailable()).
bool TrayStatusItem::hasButton() const { return true; }

std::optional<QRect> TrayStatusItem::buttonFrame() const {
  // StatusNotifierItem never tells where the icon sits; only XEmbed trays do.
  const QRect frame = tray_->geometry();
  if (!frame.isValid() || frame.isEmpty()) return std::nullopt;
  return frame;
}

void TrayStatusItem::setClickHandler(std::function<void()> handler) { click_ = std::move(handler); }

void TrayStatusItem::highlight(bool on) { highlighted_ = on; }

std::optional<StatusItem::HighlightStyle> TrayStatusItem::highlightStyle() const { return highlightStyle_; }

void TrayStatusItem::setHighlightStyle(HighlightStyle style) { highlightStyle_ = style; }

void TrayStatusItem::setSessionHandlers(std::function<void()>, std::function<void()>) {}

void TrayStatusItem::cancelSession() {}

void TrayStatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    // Left and right clicks alike; a double click reaches us as a second click.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::DoubleClick:
      if (click_) {
        // A copy: the handler may unwire the item, replacing click_ while it runs.
        const auto click = click_;
        click();
      }
      break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
      break;
  }
}

}  // namespace quorvale
