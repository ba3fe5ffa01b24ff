#include "QuorvaleKit/design/Appearance.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {
namespace {

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalSettings = "org.freedesktop.portal.Settings";
constexpr auto appearanceGroup = "org.freedesktop.appearance";
constexpr auto schemeKey = "color-scheme";
constexpr auto appearanceProperty = "houseAppearance";

}  // namespace

Appearance appearanceFrom(std::optional<uint32_t> portalScheme, const QColor& windowColour) {
  if (portalScheme == 1u) return Appearance::dark;
  if (portalScheme == 2u) return Appearance::light;
  return windowColour.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

std::optional<uint32_t> colorSchemeFromPortalValue(const QVariant& value) {
  QVariant v = value;
  // Read answers v(v(u)), ReadOne v(u), the change signal v(u); unwrap at most a few levels.
  for (int depth = 0; depth < 4; ++depth) {
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
      continue;
    }
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
      const auto arg = v.value<QDBusArgument>();
      if (arg.currentType() != QDBusArgument::VariantType) return std::nullopt;
      QDBusVariant inner;
      arg >> inner;
      v = inner.variant();
      continue;
    }
    break;
  }
  bool ok = false;
  const uint value32 = v.toUInt(&ok);
  if (!ok || v.userType() == QMetaType::QString) return std::nullopt;
  return value32;
}

AppearanceMonitor& AppearanceMonitor::shared() {
  return KitContext::required().service<AppearanceMonitor>(
      [](KitContext&) { return std::unique_ptr<AppearanceMonitor>(new AppearanceMonitor()); });
}

AppearanceMonitor::AppearanceMonitor() {
  last_ = desktopAppearance();
  if (qApp != nullptr) {
    qApp->installEventFilter(this);
    filterInstalled_ = true;
  }
}

Appearance AppearanceMonitor::current() const { return override_ ? *override_ : desktopAppearance(); }

Appearance AppearanceMonitor::desktopAppearance() const {
  const QColor window = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                            ? QGuiApplication::palette().color(QPalette::Window)
                            : House::fallbackWindow().light();
  return appearanceFrom(portalScheme_, window);
}

void AppearanceMonitor::setOverride(std::optional<Appearance> appearance) {
  override_ = appearance;
  reevaluate();
}

void AppearanceMonitor::setPortalScheme(std::optional<uint32_t> scheme) {
  portalScheme_ = scheme;
  reevaluate();
}

void AppearanceMonitor::watchPortal(const QDBusConnection& bus) {
  QDBusConnection connection = bus;
  // The slot's argument type must be known by name before D-Bus can match the signal to it.
  qRegisterMetaType<QDBusVariant>("QDBusVariant");
  connection.connect(portalService, portalPath, portalSettings, "SettingChanged", this,
                     SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  auto message = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "ReadOne");
  message << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(schemeKey);
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, connection](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusMessage reply = w->reply();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      setPortalScheme(colorSchemeFromPortalValue(reply.arguments().first()));
      return;
    }
    // Older portals have only Read.
    auto read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    read << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(schemeKey);
    auto* second = new QDBusPendingCallWatcher(QDBusConnection(connection).asyncCall(read), this);
    connect(second, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w2) {
      w2->deleteLater();
      QDBusMessage r = w2->reply();
      if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
        setPortalScheme(colorSchemeFromPortalValue(r.arguments().first()));
    });
  });
}

void AppearanceMonitor::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != QLatin1String(appearanceGroup) || key != QLatin1String(schemeKey)) return;
  setPortalScheme(colorSchemeFromPortalValue(value.variant()));
}

bool AppearanceMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) reevaluate();
  return QObject::eventFilter(watched, event);
}

void AppearanceMonitor::reevaluate() {
  const Appearance now = current();
  if (now == last_) return;
  last_ = now;
  emit changed(now);
  // Colours resolve at paint time, so a repaint is the whole change.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
}

void followDesktopAppearance() {
  auto& monitor = AppearanceMonitor::shared();
  if (monitor.followsDesktop_) return;
  monitor.followsDesktop_ = true;
  monitor.watchPortal(QDBusConnection::sessionBus());
}

Appearance appearanceOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant pinned = w->property(appearanceProperty);
    if (pinned.isValid()) return pinned.toInt() == 1 ? Appearance::dark : Appearance::light;
  }
  return AppearanceMonitor::shared().current();
}

void setWidgetAppearance(QWidget* widget, std::optional<Appearance> appearance) {
  widget->setProperty(appearanceProperty, appearance ? QVariant(*appearance == Appearance::dark ? 1 : 0) : QVariant());
  widget->update();
  for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
}

}  // namespace quorvale
