#pragma once
// A status item without a tray: keeps what it was told and lets a test click it, remove it
// or run a session on it the way a tray would.

#include <functional>
#include <optional>
#include <vector>

#include "QuorvaleKit/windows/StatusItem.h"

namespace quorvale::test {

class PretendStatusItem final : public StatusItem {
 public:
  void setImage(const QIcon& i) override { image = i; }
  void setAccessibilityLabel(const QString& l) override { label = l; }
  void setAutosaveName(const QString& n) override { autosaveName = n; }
  void setRemovalAllowed(bool allowed) override { removalAllowed = allowed; }
  bool isVisible() const override { return visible; }
  void setVisible(bool v) override {
    ++visibilityWrites;
    // Every write is reported, the way an observed property reports each set.
    visible = v;
    if (visibilityHandler) visibilityHandler(v);
  }
  void setVisibilityHandler(std::function<void(bool)> h) override { visibilityHandler = std::move(h); }
  bool hasButton() const override { return button; }
  std::optional<QRect> buttonFrame() const override { return frame; }
  void setClickHandler(std::function<void()> h) override { clickHandler = std::move(h); }
  void highlight(bool on) override { highlights.push_back(on); }
  std::optional<HighlightStyle> highlightStyle() const override { return style; }
  void setHighlightStyle(HighlightStyle s) override { style = s; }
  void setSessionHandlers(std::function<void()> b, std::function<void()> e) override {
    sessionBegan = std::move(b);
    sessionEnded = std::move(e);
  }
  void cancelSession() override { ++cancels; }

  // A click as the tray reports it; false when nothing is wired to hear it.
  bool click() {
    if (!clickHandler) return false;
    const auto h = clickHandler;
    h();
    return true;
  }
  // The user takes the item out of the tray.
  void userRemoves() {
    visible = false;
    if (visibilityHandler) visibilityHandler(false);
  }

  QIcon image;
  QString label;
  std::optional<QString> autosaveName;
  bool removalAllowed = false;
  bool visible = true;
  int visibilityWrites = 0;
  std::function<void(bool)> visibilityHandler;
  bool button = true;
  std::optional<QRect> frame;
  std::function<void()> clickHandler;
  std::vector<bool> highlights;
  std::optional<HighlightStyle> style = 0x0c;
  std::function<void()> sessionBegan;
  std::function<void()> sessionEnded;
  int cancels = 0;
};

}  // namespace quorvale::test
