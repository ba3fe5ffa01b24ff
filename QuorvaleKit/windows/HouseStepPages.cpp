#include "QuorvaleKit/windows/HouseStepPages.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

namespace quorvale {

HouseStepPages::HouseStepPages(QWidget* parent) : QWidget(parent), elapsed_(0, this) {}

double HouseStepPages::totalDuration(const HouseWelcomeMotion::StepTransition& t) {
  return std::max(t.insertion.curve.delay + t.insertion.curve.duration,
                  t.removal.curve.delay + t.removal.curve.duration);
}

void HouseStepPages::setPage(QWidget* page, std::optional<bool> forward, bool reduceMotion) {
  if (!page) return;
  if (transitioning_) finish();
  page->setParent(this);
  page->setGeometry(rect());
  if (!current_) {
    current_ = page;
    page->show();
    return;
  }
  leaving_ = current_;
  current_ = page;
  oldPicture_ = leaving_->grab();
  leaving_->hide();
  newPicture_ = page->grab();
  page->hide();
  transition_ = HouseWelcomeMotion::stepTransition(forward, reduceMotion);
  transitioning_ = true;
  const double total = totalDuration(transition_);
  elapsed_.jumpTo(0);
  elapsed_.animateTo(total, TimingCurve::linear(total));
  update();
}

HouseStepPages::Frame HouseStepPages::currentFrame() const {
  if (!transitioning_) return {0, 1, 0};
  const double t = elapsed_.value();
  const auto [opacity, offset] = HouseWelcomeMotion::insertionAt(transition_, t);
  return {HouseWelcomeMotion::removalOpacityAt(transition_, t), opacity, offset};
}

void HouseStepPages::finish() {
  transitioning_ = false;
  elapsed_.jumpTo(0);
  oldPicture_ = {};
  newPicture_ = {};
  if (leaving_) leaving_->deleteLater();
  leaving_ = nullptr;
  if (current_) {
    current_->setGeometry(rect());
    current_->show();
  }
  update();
}

void HouseStepPages::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (current_) current_->setGeometry(rect());
}

void HouseStepPages::paintEvent(QPaintEvent*) {
  if (!transitioning_) return;
  if (!elapsed_.isRunning()) {
    // Ending a swap shows a widget: not while painting.
    QTimer::singleShot(0, this, [this] {
      if (transitioning_ && !elapsed_.isRunning()) finish();
    });
  }
  QPainter p(this);
  const Frame f = currentFrame();
  if (f.oldOpacity > 0) {
    p.setOpacity(f.oldOpacity);
    p.drawPixmap(0, 0, oldPicture_);
  }
  if (f.newOpacity > 0) {
    p.setOpacity(f.newOpacity);
    p.drawPixmap(QPointF(0, f.newOffsetY), newPicture_);
  }
}

}  // namespace quorvale
