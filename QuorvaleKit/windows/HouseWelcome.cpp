#include "QuorvaleKit/windows/HouseWelcome.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/windows/HouseWelcomeStage.h"

namespace quorvale {

namespace HouseWelcomePlacement {

QSizeF maximumSize(const ScreenRect& visible) {
  return {std::max(visible.width - 2 * screenInset, 0.0), std::max(visible.height - 2 * screenInset, 0.0)};
}

QSizeF maximumSize(const QScreen* screen) {
  return maximumSize(screen ? ScreenCoordinates::visibleFrame(screen) : fallbackVisibleFrame);
}

QSizeF fittedSize(const QSizeF& proposed, const ScreenRect& visible) {
  const QSizeF cap = maximumSize(visible);
  return {std::min(proposed.width(), cap.width()), std::min(proposed.height(), cap.height())};
}

ScreenRect frame(const QSizeF& size, const ScreenRect& visible) {
  const QSizeF s = fittedSize(size, visible);
  const double x = visible.midX() - s.width() / 2;
  const double y = visible.midY() + 0.04 * visible.height - s.height() / 2;
  return fitted({x, y, s.width(), s.height()}, visible);
}

ScreenRect frameBelow(const QSizeF& size, const ScreenRect& reference, const ScreenRect& visible) {
  const QSizeF s = fittedSize(size, visible);
  return fitted({reference.midX() - s.width() / 2, reference.maxY() - s.height(), s.width(), s.height()}, visible);
}

ScreenRect fitted(const ScreenRect& proposed, const ScreenRect& visible) {
  const QSizeF s = fittedSize(proposed.size(), visible);
  const double w = s.width(), h = s.height();
  double x = proposed.midX() - w / 2;
  double y = proposed.maxY() - h;
  x = std::min(x, visible.maxX() - w - margin);
  x = std::max(x, visible.minX() + margin);
  y = std::max(y, visible.minY() + margin);
  y = std::min(y, visible.maxY() - h - margin);
  return {x, y, w, h};
}

}  // namespace HouseWelcomePlacement

namespace ScreenCoordinates {

ScreenRect fromQt(const QRectF& rect, double primaryBottom) {
  return {rect.x(), primaryBottom - rect.y() - rect.height(), rect.width(), rect.height()};
}

QRectF toQt(const ScreenRect& rect, double primaryBottom) {
  return {rect.x, primaryBottom - rect.maxY(), rect.width, rect.height};
}

double primaryBottom() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const QRect g = primary->geometry();
  return g.y() + g.height();
}

ScreenRect fromQt(const QRectF& rect) { return fromQt(rect, primaryBottom()); }
QRectF toQt(const ScreenRect& rect) { return toQt(rect, primaryBottom()); }

ScreenRect visibleFrame(const QScreen* screen) {
  if (!screen) return HouseWelcomePlacement::fallbackVisibleFrame;
  return fromQt(QRectF(screen->availableGeometry()));
}

}  // namespace ScreenCoordinates

namespace {

// Qt places top-level windows on whole logical pixels.
QRect wholePixels(const QRectF& r) {
  const int left = static_cast<int>(std::lround(r.left()));
  const int top = static_cast<int>(std::lround(r.top()));
  const int right = static_cast<int>(std::lround(r.left() + r.width()));
  const int bottom = static_cast<int>(std::lround(r.top() + r.height()));
  return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

class WindowResizeTarget final : public WelcomeResizeTarget {
 public:
  explicit WindowResizeTarget(HouseWelcomeWindow* window) : window_(window) {
    progress_.setOnChange([this](double p) {
      // Animated frames are taken as given: the screen constraint never bends them.
      if (!window_) return;
      const double t = curve_.valueForProgress(std::clamp(p, 0.0, 1.0));
      const QRectF r(from_.left() + (to_.left() - from_.left()) * t, from_.top() + (to_.top() - from_.top()) * t,
                     from_.width() + (to_.width() - from_.width()) * t,
                     from_.height() + (to_.height() - from_.height()) * t);
      window_->setGeometry(wholePixels(r));
    });
  }
  ScreenRect frame() const override { return window_ ? window_->frame() : ScreenRect{}; }
  bool isVisible() const override { return window_ && window_->isVisible(); }
  double devicePixelRatio() const override { return window_ ? window_->devicePixelRatioF() : 1.0; }
  void setFrame(const ScreenRect& frame) override {
    if (window_) window_->setFrame(frame);
  }
  // The frame moves on the house motion ticker: its progress runs straight from 0 to 1 and
  // `curve` shapes it.
  void animateFrame(const ScreenRect& target, double duration, const QEasingCurve& curve,
                    std::function<void()> done) override {
    stopAnimation();
    if (!window_) return;
    from_ = QRectF(window_->geometry());
    to_ = ScreenCoordinates::toQt(target);
    curve_ = curve;
    progress_.setOnFinished(std::move(done));
    progress_.jumpTo(0);
    progress_.animateTo(1, TimingCurve::linear(std::max(duration, 0.0)));
  }
  void stopAnimation() override {
    progress_.setOnFinished({});
    progress_.jumpTo(progress_.value());
  }
  bool hasStage() const override { return stage() != nullptr; }
  void setStageHeldSize(const QSizeF& size) override {
    if (auto* s = stage()) s->setHeldSize(size);
  }
  void setTakesFrameAsGiven(bool takes) override {
    if (window_) window_->setTakesFrameAsGiven(takes);
  }

 private:
  HouseWelcomeStage* stage() const {
    return window_ ? qobject_cast<HouseWelcomeStage*>(window_->contentWidget()) : nullptr;
  }
  QPointer<HouseWelcomeWindow> window_;
  AnimatedValue progress_;
  QRectF from_, to_;
  QEasingCurve curve_;
};

}  // namespace

HouseWelcomeWindow::HouseWelcomeWindow(const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowTitle(title);
  resize(static_cast<int>(HouseWelcomeMetrics::width), 560);
  target_ = std::make_shared<WindowResizeTarget>(this);
}

HouseWelcomeWindow::~HouseWelcomeWindow() = default;

ScreenRect HouseWelcomeWindow::constrainFrame(const ScreenRect& proposed, const ScreenRect& visible) const {
  if (takesFrameAsGiven_) return proposed;
  ScreenRect r = proposed;
  if (r.maxY() > visible.maxY()) r.y = visible.maxY() - r.height;
  return r;
}

ScreenRect HouseWelcomeWindow::frame() const { return ScreenCoordinates::fromQt(QRectF(geometry())); }

void HouseWelcomeWindow::setFrame(const ScreenRect& frame) {
  const ScreenRect r = constrainFrame(frame, ScreenCoordinates::visibleFrame(screen()));
  setGeometry(wholePixels(ScreenCoordinates::toQt(r)));
}

void HouseWelcomeWindow::setContentWidget(QWidget* content) {
  if (content_ && content_ != content) content_->deleteLater();
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->setGeometry(rect());
    content_->show();
  }
}

void HouseWelcomeWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
}

void HouseWelcomeWindow::mousePressEvent(QMouseEvent* event) {
  // A press that no control took lands here: the background moves the window.
  if (event->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace quorvale
