#pragma once
// One icon in the desktop's tray, as the menu-bar classes see it. The tray backend and the
// pretend item of the tests both implement it; geometry is in Qt screen coordinates.

#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

namespace quorvale {

class StatusItem {
 public:
  // How the item's button shows a press; 0 means it never highlights.
  using HighlightStyle = unsigned;

  virtual ~StatusItem() = default;

  virtual void setImage(const QIcon& image) = 0;
  virtual void setAccessibilityLabel(const QString& label) = 0;
  // Names the item so the tray can keep its place between runs.
  virtual void setAutosaveName(const QString& name) = 0;
  // Lets the user take the item out of the tray (where the tray offers that).
  virtual void setRemovalAllowed(bool allowed) = 0;

  virtual bool isVisible() const = 0;
  virtual void setVisible(bool visible) = 0;
  // Called when the visibility changes, whoever changed it (the user removing the item too).
  virtual void setVisibilityHandler(std::function<void(bool)> handler) = 0;

  // A button exists only while a tray shows the item.
  virtual bool hasButton() const = 0;
  // The button's frame on screen; none where the tray does not tell.
  virtual std::optional<QRect> buttonFrame() const = 0;

  // One call per left or right button release on the item; an empty handler unwires it.
  virtual void setClickHandler(std::function<void()> handler) = 0;
  virtual void highlight(bool on) = 0;
  // None when the button cannot highlight at all.
  virtual std::optional<HighlightStyle> highlightStyle() const = 0;
  virtual void setHighlightStyle(HighlightStyle style) = 0;

  // Expanded-interface sessions, for trays that report them; empty handlers unwire them.
  virtual void setSessionHandlers(std::function<void()> began, std::function<void()> ended) = 0;
  virtual void cancelSession() = 0;
};

}  // namespace quorvale
