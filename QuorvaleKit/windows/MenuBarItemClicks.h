#pragma once
// Turns clicks (or sessions) on a status item into opening and closing of its panel, under
// MenuBarClickRules, with the button highlighted while the panel is open. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/windows/MenuBarClickRules.h"
#include "QuorvaleKit/windows/StatusItem.h"

namespace quorvale {

class MenuBarItemClicks {
 public:
  // The owner's side of the panel.
  struct Actions {
    std::function<bool()> open;  // true when the panel opened
    std::function<void()> close;
    std::function<bool()> pointerIsInPanel;
  };

  // Everything asked of the platform beyond the item itself.
  struct System {
    bool usesSessions = false;
    std::function<void()> cancelSession;
    std::function<void(bool)> highlight;
    std::function<bool()> mouseIsDown;
    std::function<double()> now;                       // uptime in seconds
    std::function<void(std::function<void()>)> later;  // one turn of the main loop
  };

  MenuBarItemClicks(Actions actions, System system);
  // For a real item: default hooks that reach the item weakly, then wires it.
  MenuBarItemClicks(std::weak_ptr<StatusItem> item, Actions actions);
  // An item with hooks of the caller's choosing, wired at once.
  MenuBarItemClicks(std::weak_ptr<StatusItem> item, Actions actions, System system);
  MenuBarItemClicks(const MenuBarItemClicks&) = delete;
  MenuBarItemClicks& operator=(const MenuBarItemClicks&) = delete;

  // The platform's hooks for an item: no sessions on a Linux tray, the pointer's buttons read
  // from the X server (any window's press counts), the monotonic uptime.
  static System defaultSystem(std::weak_ptr<StatusItem> item);

  const MenuBarClickRules& rules() const { return rules_; }
  const System& system() const { return system_; }

  bool takesClicks() const { return takesClicks_; }
  void setTakesClicks(bool takes);

  using Log = std::function<void(const std::string&)>;
  const Log& log() const { return log_; }
  void setLog(Log log) { log_ = std::move(log); }

  // The button's action: one call per click on the item.
  void clickedButton();
  void openPanel();
  void closePanel();
  // The panel opened or closed by other means; the owner's actions are not called.
  void panelDidOpen();
  void panelDidClose();
  void sessionBegan();
  void sessionEnded();

  void wireItem();

 private:
  void showHighlight();
  void recordClose();

  Actions actions_;
  System system_;
  MenuBarClickRules rules_;
  Log log_;
  std::weak_ptr<StatusItem> item_;
  bool takesClicks_ = true;
  std::optional<StatusItem::HighlightStyle> highlightsBy_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
