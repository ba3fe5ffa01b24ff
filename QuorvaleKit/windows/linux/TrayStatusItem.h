#pragma once
// The status item on the desktop's tray (StatusNotifierItem, or XEmbed on older trays)
// through QSystemTrayIcon. What the tray cannot do degrades quietly: see the notes below.

#include <QObject>
#include <QSystemTrayIcon>

#include "QuorvaleKit/windows/StatusItem.h"

namespace quorvale {

class TrayStatusItem final : public QObject, public StatusItem {
  Q_OBJECT
 public:
  TrayStatusItem();
  ~TrayStatusItem() override;

  // False on a desktop without a tray (plain GNOME without the extension): the item then shows
  // nowhere and nothing can be clicked.
  static bool trayAvailable();

  void setImage(const QIcon& image) override;
  void setAccessibilityLabel(const QString& label) override;
  void setAutosaveName(const QString& name) override;
  void setRemovalAllowed(bool allowed) override;
  bool isVisible() const override;
  void setVisible(bool visible) override;
  void setVisibilityHandler(std::function<void(bool)> handler) override;
  bool hasButton() const override;
  std::optional<QRect> buttonFrame() const override;
  void setClickHandler(std::function<void()> handler) override;
  // A tray icon draws its own press state; the flag is kept for the caller but nothing shows.
  void highlight(bool on) override;
  std::optional<HighlightStyle> highlightStyle() const override;
  void setHighlightStyle(HighlightStyle style) override;
  // No tray reports expanded sessions.
  void setSessionHandlers(std::function<void()> began, std::function<void()> ended) override;
  void cancelSession() override;

  bool highlighted() const { return highlighted_; }
  QString autosaveName() const { return autosaveName_; }

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);

  QSystemTrayIcon* tray_;  // a child of this object
  std::function<void()> click_;
  std::function<void(bool)> visibilityChanged_;
  QString autosaveName_;
  bool highlighted_ = false;
  HighlightStyle highlightStyle_ = 1;
};

}  // namespace quorvale
