#include "QuorvaleKit/windows/MenuBarItemClicks.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/windows/linux/X11Pointer.h"

namespace quorvale {
namespace {

const char* word(bool value) { return value ? "true" : "false"; }

}  // namespace

MenuBarItemClicks::MenuBarItemClicks(Actions actions, System system)
    : actions_(std::move(actions)), system_(std::move(system)) {}

MenuBarItemClicks::MenuBarItemClicks(std::weak_ptr<StatusItem> item, Actions actions)
    : MenuBarItemClicks(item, std::move(actions), defaultSystem(item)) {}

MenuBarItemClicks::MenuBarItemClicks(std::weak_ptr<StatusItem> item, Actions actions, System system)
    : MenuBarItemClicks(std::move(actions), std::move(system)) {
  item_ = std::move(item);
  wireItem();
}

MenuBarItemClicks::System MenuBarItemClicks::defaultSystem(std::weak_ptr<StatusItem> item) {
  System system;
  system.usesSessions = false;
  system.cancelSession = [item] {
    if (auto i = item.lock()) i->cancelSession();
  };
  system.highlight = [item](bool on) {
    if (auto i = item.lock(); i && i->hasButton()) i->highlight(on);
  };
  system.mouseIsDown = [] {
    if (const auto buttons = x11PointerButtonsDown()) return *buttons;
    return QGuiApplication::mouseButtons() != Qt::NoButton;
  };
  system.now = [] { return monotonicUptime(); };
  system.later = [](std::function<void()> action) {
    if (QCoreApplication::instance()) QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
  };
  return system;
}

void MenuBarItemClicks::setTakesClicks(bool takes) {
  if (takes == takesClicks_) return;
  takesClicks_ = takes;
  if (!takes) closePanel();
  wireItem();
}

void MenuBarItemClicks::wireItem() {
  const auto item = item_.lock();
  if (!item) return;
  if (system_.usesSessions) {
    if (takesClicks_) {
      item->setSessionHandlers(guard_.guarded([this] { sessionBegan(); }), guard_.guarded([this] { sessionEnded(); }));
    } else {
      item->setSessionHandlers({}, {});
    }
    return;
  }
  if (!item->hasButton()) return;
  item->setClickHandler(takesClicks_ ? std::function<void()>(guard_.guarded([this] { clickedButton(); }))
                                     : std::function<void()>());
  if (const auto current = item->highlightStyle()) {
    if (!takesClicks_ && !highlightsBy_) highlightsBy_ = *current;
    // The saved style stays stored once restored, so a second switch-off keeps the original.
    item->setHighlightStyle(takesClicks_ ? highlightsBy_.value_or(*current) : 0);
  }
}

void MenuBarItemClicks::clickedButton() {
  switch (rules_.stepForClick(system_.now())) {
    case MenuBarClickRules::Step::close:
      closePanel();
      break;
    case MenuBarClickRules::Step::open:
      openPanel();
      break;
    case MenuBarClickRules::Step::none:
    case MenuBarClickRules::Step::endSession:
      break;
  }
}

void MenuBarItemClicks::openPanel() {
  if (actions_.open()) {
    rules_.opened();
    if (!system_.usesSessions) showHighlight();
    return;
  }
  if (log_) log_("the panel didn't open");
  if (system_.usesSessions) system_.cancelSession();
}

void MenuBarItemClicks::closePanel() {
  if (!rules_.isOpen) return;
  actions_.close();
  // The owner's close may already have reported itself through panelDidClose().
  recordClose();
}

void MenuBarItemClicks::panelDidOpen() {
  rules_.opened();
  if (!system_.usesSessions) showHighlight();
}

void MenuBarItemClicks::panelDidClose() { recordClose(); }

void MenuBarItemClicks::recordClose() {
  const bool mouseDown = system_.mouseIsDown();
  const double now = system_.now();
  if (!rules_.closed(mouseDown, now)) return;
  if (system_.usesSessions) {
    system_.cancelSession();
  } else {
    showHighlight();
  }
}

void MenuBarItemClicks::showHighlight() {
  system_.highlight(rules_.isOpen);
  // The button redraws its own press state after the action; set ours again once that is done.
  system_.later(guard_.guarded([this] { system_.highlight(rules_.isOpen); }));
}

void MenuBarItemClicks::sessionBegan() {
  const auto step = rules_.stepForSessionBegan(system_.now());
  if (log_) {
    log_(std::string("session began, open ") + word(rules_.isOpen) + ", just closed " +
         word(rules_.justClosed(system_.now())));
  }
  if (step == MenuBarClickRules::Step::open) {
    openPanel();
  } else if (step == MenuBarClickRules::Step::endSession) {
    system_.cancelSession();
    closePanel();
  }
}

void MenuBarItemClicks::sessionEnded() {
  const bool inPanel = actions_.pointerIsInPanel();
  const bool mouseDown = system_.mouseIsDown();
  if (log_) {
    log_(std::string("session ended, open ") + word(rules_.isOpen) + ", in panel " + word(inPanel) + ", mouse down " +
         word(mouseDown));
  }
  if (rules_.stepForSessionEnded(inPanel, mouseDown) == MenuBarClickRules::Step::close) closePanel();
}

}  // namespace quorvale
