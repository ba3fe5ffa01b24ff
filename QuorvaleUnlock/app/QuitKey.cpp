#include "QuorvaleUnlock/app/QuitKey.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quorvale {

QuitKey::QuitKey(QCoreApplication& app, std::function<void()> quit) : app_(app), quit_(std::move(quit)) {
  app_.installEventFilter(this);
}

QuitKey::~QuitKey() { app_.removeEventFilter(this); }

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<const QKeyEvent*>(event);
  const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (key->key() != Qt::Key_Q || modifiers != Qt::ControlModifier || key->isAutoRepeat())
    return QObject::eventFilter(watched, event);
  // Taken here, so it goes no further up the widgets it would be offered to.
  event->accept();
  if (quit_) quit_();
  return true;
}

}  // namespace quorvale
