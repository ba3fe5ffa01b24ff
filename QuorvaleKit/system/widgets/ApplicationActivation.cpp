#include "QuorvaleKit/system/widgets/ApplicationActivation.h"

#include <QGuiApplication>

#include "QuorvaleKit/system/AccessibilityWatcher.h"

namespace quorvale {

void forwardApplicationActivations(QGuiApplication& app) {
  static bool forwarding = false;
  if (forwarding) return;
  forwarding = true;
  QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) AccessibilityWatcher::applicationActivations().send();
  });
}

}  // namespace quorvale
