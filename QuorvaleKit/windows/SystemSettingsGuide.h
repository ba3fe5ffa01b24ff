#pragma once
// The floating guide that sits over the desktop's settings window while the user switches the
// application on there: it follows that window on X11, stays put where no window list exists
// (Wayland), and turns to a granted look when the caller says so.

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/windows/HouseWelcome.h"

namespace quorvale {

// One client window as the window manager lists it, in Qt's top-left root coordinates.
struct ListedWindow {
  QString name;
  QRectF bounds;
  bool normal = true;  // an ordinary application window (not a dock, panel, menu or desktop)
  bool active = false;
  bool operator==(const ListedWindow&) const = default;
};

// The desktop's window list, behind a seam so tests can list windows the way they like.
class GuideWindowSystem {
 public:
  virtual ~GuideWindowSystem() = default;
  // False where the desktop offers no window list (Wayland): the guide then stays put.
  virtual bool listsWindows() const = 0;
  // On-screen client windows, front to back; none when the list cannot be read.
  virtual std::optional<std::vector<ListedWindow>> windows() = 0;
  // Whether the list says which window is active (a window manager sets that hint).
  virtual bool knowsActiveWindow() const = 0;
};

// The X11 list through the window manager's hints, or the one that lists nothing.
std::unique_ptr<GuideWindowSystem> makeGuideWindowSystem();
std::unique_ptr<GuideWindowSystem> makeUnavailableGuideWindowSystem();

namespace GuideGeometry {
inline constexpr QSizeF panelSize{468, 112};
inline constexpr QSizeF capsuleSize{420, 64};
inline constexpr double sidebarAllowance = 232;
inline constexpr double sidebarMinWidth = 640;
// The settings window to follow, in y-up screen points: a normal window named as one of `names`,
// over 300 x 200, the largest (the frontmost of equals). None without a primary screen.
std::optional<ScreenRect> settingsWindowBounds(const std::vector<ListedWindow>& windows, const QStringList& names,
                                               std::optional<double> primaryBottom);
// Whether the settings window is in front: the active window is one of them, or nobody says.
bool settingsIsFrontmost(const std::vector<ListedWindow>& windows, const QStringList& names, bool activeKnown);
// The panel over the pane's content area, its capsule 18 points above the window's bottom edge.
ScreenRect panelFrame(const ScreenRect& settingsWindow);
// Where the panel stays without a window list: centred near the bottom of the visible frame.
ScreenRect restingFrame(const ScreenRect& visible);
}  // namespace GuideGeometry

class SystemSettingsGuide : public QObject {
  Q_OBJECT
 public:
  // Between two follow steps on the motion ticker's clock: about 30 a second is smooth enough for
  // a panel that tracks a window, at half the ticker's reads of the window list.
  static constexpr double followInterval = 0.033;

  // The kit context's guide on the desktop's window system.
  static SystemSettingsGuide& shared();
  static const QString& returnText();

  // A guide on its own window system (tests); the shared one picks the desktop's.
  explicit SystemSettingsGuide(std::unique_ptr<GuideWindowSystem> windowSystem, QObject* parent = nullptr);
  ~SystemSettingsGuide() override;

  void show(const QString& appName, const QString& title, const QString& detail, const QString& grantedTitle,
            const QString& grantedDetail);
  void markGranted();
  void dismiss();
  bool isFollowing() const { return follow_.isRunning(); }

  // The settings window's titles to look for; the desktop's usual ones by default.
  void setSettingsWindowNames(const QStringList& names) { names_ = names; }
  const QStringList& settingsWindowNames() const { return names_; }

  const QString& title() const { return title_; }
  const QString& detail() const { return detail_; }
  const QString& grantedTitle() const { return grantedTitle_; }
  const QString& grantedDetail() const { return grantedDetail_; }
  bool granted() const { return granted_; }
  const QString& appName() const { return appName_; }
  QWidget* panel() const { return panel_; }

  // One follow step (the ticker's); public so tests can take one by hand.
  void reposition();
  std::optional<ScreenRect> settingsWindowBounds();
  // How often the panel was moved or ordered in (an unchanged window moves nothing).
  int placements() const { return placements_; }

 signals:
  void changed();

 private:
  std::unique_ptr<GuideWindowSystem> windowSystem_;
  QStringList names_;
  QString title_, detail_, grantedTitle_, grantedDetail_ = returnText(), appName_;
  bool granted_ = false;
  QPointer<QWidget> panel_;
  int placements_ = 0;
  MotionPulse follow_{nullptr};
  double lastStepAt_ = 0;  // elapsed() of the follow at its last step
};

// What the guide shows, as values.
struct GuideLook {
  QString headline;
  QString detail;
  QString symbol;
  double symbolSize;
  bool green;  // the granted check is green, the arrow accent
  QString iconAccessibleName;
  bool operator==(const GuideLook&) const = default;
};
GuideLook describeGuide(const SystemSettingsGuide& guide);

class SystemSettingsGuideView : public QWidget {
  Q_OBJECT
 public:
  explicit SystemSettingsGuideView(SystemSettingsGuide* guide, QWidget* parent = nullptr);
  QRectF capsuleRect() const;
  QRectF iconRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPointer<SystemSettingsGuide> guide_;
  AnimatedValue grant_;
  QPoint pressAt_;
  bool pressedOnIcon_ = false;
};

}  // namespace quorvale
