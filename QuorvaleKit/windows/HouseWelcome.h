#pragma once
// The welcome window: its metrics, its palette, its placement on a screen, and the frameless,
// rounded window itself. Placement is pure and works in bottom-left, y-up screen points.

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>

#include "QuorvaleKit/design/HousePalette.h"

class QScreen;

namespace quorvale {

namespace HouseWelcomeMetrics {
inline constexpr double width = 432;
inline constexpr double inset = 44;
inline constexpr double footerHeight = 72;
inline constexpr double cornerRadius = 26;
inline constexpr double maxHeight = 648;
}  // namespace HouseWelcomeMetrics

// The welcome chrome's colours, by their names in the house registry.
namespace HouseWelcomePalette = House::WelcomeChrome;

// A rectangle in screen points with the origin at the bottom left and y growing upward.
struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  QSizeF size() const { return {width, height}; }
  bool operator==(const ScreenRect&) const = default;
};

namespace HouseWelcomePlacement {
inline constexpr double margin = 12;
inline constexpr double screenInset = 24;
inline constexpr ScreenRect fallbackVisibleFrame{0, 76, 1470, 843};

QSizeF maximumSize(const ScreenRect& visible);
// The visible frame of `screen` (or the fallback when there is none), then the same cap.
QSizeF maximumSize(const QScreen* screen);
QSizeF fittedSize(const QSizeF& proposed, const ScreenRect& visible);
// The first placement: centred, lifted by 4 % of the visible height, then fitted.
ScreenRect frame(const QSizeF& size, const ScreenRect& visible);
// After a change of size: the horizontal centre and the top edge of `reference` stay, then fitted.
ScreenRect frameBelow(const QSizeF& size, const ScreenRect& reference, const ScreenRect& visible);
// Inside the visible frame with 12-point margins; the left and top margins win when bounds cross.
ScreenRect fitted(const ScreenRect& proposed, const ScreenRect& visible);
}  // namespace HouseWelcomePlacement

// The one boundary between y-up screen points and Qt's top-left screen coordinates. `top` is the
// bottom edge, in Qt coordinates, of the primary screen (the y-up origin lies there).
namespace ScreenCoordinates {
ScreenRect fromQt(const QRectF& rect, double primaryBottom);
QRectF toQt(const ScreenRect& rect, double primaryBottom);
// The primary screen's bottom edge in Qt coordinates (its geometry's y + height); 0 without one.
double primaryBottom();
ScreenRect fromQt(const QRectF& rect);
QRectF toQt(const ScreenRect& rect);
// A screen's available geometry as a visible frame.
ScreenRect visibleFrame(const QScreen* screen);
}  // namespace ScreenCoordinates

class HouseWelcomeWindow;

// What the resizer needs of a window: a small seam so a pretend window can stand in for tests.
class WelcomeResizeTarget {
 public:
  virtual ~WelcomeResizeTarget() = default;
  virtual ScreenRect frame() const = 0;
  virtual bool isVisible() const = 0;
  virtual double devicePixelRatio() const = 0;
  // The content rectangle for a frame: the whole frame for these frameless windows.
  virtual ScreenRect contentRect(const ScreenRect& frame) const { return frame; }
  virtual void setFrame(const ScreenRect& frame) = 0;
  // Starts moving to `target` over `duration` on `curve`; `done` runs when the move ends by itself
  // (never after stopAnimation). Only one move runs at a time: a new one replaces the old.
  virtual void animateFrame(const ScreenRect& target, double duration, const QEasingCurve& curve,
                            std::function<void()> done) = 0;
  // Stops a running move where the window stands.
  virtual void stopAnimation() = 0;
  // The stage's held size, when the window's content is a stage; false when there is none.
  virtual bool hasStage() const = 0;
  virtual void setStageHeldSize(const QSizeF& size) = 0;
  virtual void setTakesFrameAsGiven(bool takes) = 0;
};

// A frameless, translucent top-level window with 26-point corners, moved by its background and
// not resizable by the user. The owner shows, orders and closes it.
class HouseWelcomeWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HouseWelcomeWindow(const QString& title, QWidget* parent = nullptr);
  ~HouseWelcomeWindow() override;

  // Subclasses may answer another radius.
  virtual double cornerRadius() const { return HouseWelcomeMetrics::cornerRadius; }
  bool takesFrameAsGiven() const { return takesFrameAsGiven_; }
  void setTakesFrameAsGiven(bool takes) { takesFrameAsGiven_ = takes; }
  // Our frame constraint: while frames are taken as given, the proposal unchanged; otherwise the
  // top edge is kept inside the screen's visible frame (a window never hides its top under a panel).
  ScreenRect constrainFrame(const ScreenRect& proposed, const ScreenRect& visible) const;

  // The window's frame in y-up screen points; setting it passes through constrainFrame.
  ScreenRect frame() const;
  void setFrame(const ScreenRect& frame);
  // The content widget fills the window (the stage, usually).
  void setContentWidget(QWidget* content);
  QWidget* contentWidget() const { return content_; }
  // The seam the resizer moves this window through; lives as long as the window.
  std::weak_ptr<WelcomeResizeTarget> resizeTarget() const { return target_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool takesFrameAsGiven_ = false;
  QPointer<QWidget> content_;
  std::shared_ptr<WelcomeResizeTarget> target_;
};

}  // namespace quorvale
