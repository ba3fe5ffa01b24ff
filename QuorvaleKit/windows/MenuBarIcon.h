#pragma once
// An application's icon in the top panel: one status item showing the caller's image, its
// clicks turned into the caller's panel opening and closing, and its visibility kept in step
// with the "showsMenuBarIcon" setting both ways. Main thread only.

#include <QIcon>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/windows/MenuBarItemClicks.h"
#include "QuorvaleKit/windows/StatusItem.h"

namespace quorvale {

// A rectangle in the menu-bar classes' own screen space: origin at the bottom left of the
// primary screen, y growing upward. Qt's frames are converted once, on the way in.
struct MenuBarRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  // Minimum edges belong to the rectangle, maximum edges do not.
  bool contains(QPointF p) const { return p.x() >= x && p.x() < maxX() && p.y() >= y && p.y() < maxY(); }
  friend bool operator==(const MenuBarRect&, const MenuBarRect&) = default;
};

struct MenuBarInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const MenuBarInsets&, const MenuBarInsets&) = default;
};

// Qt's screen coordinates (y down) to the menu-bar space, given the bottom edge of the primary
// screen in Qt coordinates.
MenuBarRect menuBarRectFromQt(const QRectF& frame, double primaryBottom);
QPointF menuBarPointFromQt(QPointF point, double primaryBottom);

// The ink of a one-colour tray icon: dark on a light panel, light on a dark one.
QColor menuBarInk(Appearance panel);
// A house symbol drawn as a tray icon at `pixels` square, transparent around it.
QImage menuBarSymbolImage(const QString& symbol, int pixels, Appearance panel);
// Any image as a template: its alpha kept, every pixel in the panel's ink.
QImage menuBarTemplateImage(const QImage& mask, Appearance panel);
// The symbol at every size trays ask for.
QIcon menuBarSymbolIcon(const QString& symbol, Appearance panel);
inline constexpr int kMenuBarIconSizes[] = {16, 22, 24, 32, 48, 64};

class MenuBarIcon {
 public:
  // Opens the caller's panel for the item (whose frame, where the tray tells, places it).
  using OpenPanel = std::function<void(StatusItem& button)>;
  using ClosePanel = std::function<void()>;
  using Log = MenuBarItemClicks::Log;

  static constexpr const char* defaultsKey = "showsMenuBarIcon";

  // A stored Bool as it is; nothing, or anything else, reads as shown.
  static bool showsIcon(const DefaultsStore& defaults);
  // Writes the setting, then tells every icon that the defaults changed. A failed write
  // changes nothing, and the icons keep showing what the stored setting says.
  static std::expected<void, DefaultsError> setShowsIcon(DefaultsStore& defaults, bool shows);
  // What a writer of the setting calls after changing it by other means.
  static void defaultsDidChange();

  static const Log& clickLog();
  static void setClickLog(Log log);

  MenuBarIcon(std::shared_ptr<StatusItem> item, DefaultsStore& defaults, const QIcon& image,
              const QString& accessibilityLabel, std::optional<QString> autosaveName, OpenPanel open, ClosePanel close);
  ~MenuBarIcon();
  MenuBarIcon(const MenuBarIcon&) = delete;
  MenuBarIcon& operator=(const MenuBarIcon&) = delete;

  StatusItem& item() const { return *item_; }
  MenuBarItemClicks& clicks() const { return *clicks_; }

  QWidget* panel() const { return panel_; }
  void setPanel(QWidget* panel) { panel_ = panel; }
  const MenuBarInsets& panelRoom() const { return panelRoom_; }
  void setPanelRoom(MenuBarInsets room) { panelRoom_ = room; }

  void panelDidOpen() { clicks_->panelDidOpen(); }
  void panelDidClose() { clicks_->panelDidClose(); }

  // The pointer in Qt screen coordinates; the cursor unless a test sets another source.
  void setPointerSource(std::function<QPointF()> pointer) { pointer_ = std::move(pointer); }

  bool pointerIsInPanel() const;
  bool pointerIsOnItem() const;
  bool pointerIsOnItemOrPanel() const;
  static MenuBarRect contentRect(const MenuBarRect& frame, const MenuBarInsets& room);
  // Pure forms of the two pointer tests, in the menu-bar space.
  static bool pointInPanel(const MenuBarRect& panelFrame, const MenuBarInsets& room, QPointF pointer);
  static bool pointOnItem(const MenuBarRect& buttonFrame, QPointF pointer);

  // The hide-icon question; "Hide Icon" turns the setting off.
  void confirmHide(const QString& appName);
  // The question's texts, as the alert shows them.
  struct HideQuestion {
    QString message;
    QString informative;
    QString confirm;
    QString cancel;
  };
  static HideQuestion hideQuestion(const QString& appName);
  // How the alert is asked; true when the user confirmed. A modal box unless a test sets another.
  void setAsk(std::function<bool(const HideQuestion&)> ask) { ask_ = std::move(ask); }

  void itemVisibilityChanged(bool visible);
  void applyVisibilitySetting();

 private:
  double primaryBottom() const;

  std::shared_ptr<StatusItem> item_;
  DefaultsStore& defaults_;
  OpenPanel open_;
  ClosePanel close_;
  std::unique_ptr<MenuBarItemClicks> clicks_;
  QPointer<QWidget> panel_;
  MenuBarInsets panelRoom_;
  std::function<QPointF()> pointer_;
  std::function<bool(const HideQuestion&)> ask_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
