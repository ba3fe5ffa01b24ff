#pragma once
// Light or dark: read from the desktop portal's colour scheme, else the palette's lightness,
// unless a test or the gallery overrides it. Every top-level window repaints on a change.

#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

class QWidget;
class QDBusConnection;

namespace quorvale {

enum class Appearance { light, dark };

// The portal's `color-scheme` value: 0 no preference, 1 prefer dark, 2 prefer light.
// A known preference wins; otherwise a dark window colour (lightness below half) means dark.
Appearance appearanceFrom(std::optional<uint32_t> portalScheme, const QColor& windowColour);

// Reads `color-scheme` out of the portal's answer, whichever of the nested variant forms
// (Read wraps the value once more than ReadOne) it comes in.
std::optional<uint32_t> colorSchemeFromPortalValue(const QVariant& value);

// The process-wide appearance, kept by the kit context. Main thread only.
class AppearanceMonitor : public QObject {
  Q_OBJECT
 public:
  static AppearanceMonitor& shared();

  Appearance current() const;
  // Forces one appearance (tests, the gallery); nullopt returns to the desktop's.
  void setOverride(std::optional<Appearance> appearance);
  // Starts following the portal on the session bus; without a portal the palette decides.
  void watchPortal(const QDBusConnection& bus);
  // Feeds a new portal value by hand (also what the portal's change signal calls).
  void setPortalScheme(std::optional<uint32_t> scheme);

 signals:
  void changed(quorvale::Appearance appearance);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  AppearanceMonitor();
  void reevaluate();
  Appearance desktopAppearance() const;

  std::optional<Appearance> override_;
  std::optional<uint32_t> portalScheme_;
  Appearance last_ = Appearance::light;
  bool filterInstalled_ = false;
  bool followsDesktop_ = false;
  friend void followDesktopAppearance();
};

// Follows the desktop's light or dark style from the portal on the session bus, once per
// kit context; later calls do nothing. Call after the QApplication exists.
void followDesktopAppearance();

// The appearance a widget draws in: the nearest "houseAppearance" override on it or its
// parents (the gallery draws both at once), else the process-wide one.
Appearance appearanceOf(const QWidget* widget);
// Pins a widget subtree to one appearance; nullopt removes the pin.
void setWidgetAppearance(QWidget* widget, std::optional<Appearance> appearance);

}  // namespace quorvale
