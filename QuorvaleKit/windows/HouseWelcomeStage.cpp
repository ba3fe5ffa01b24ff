#include "QuorvaleKit/windows/HouseWelcomeStage.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/windows/HouseWelcome.h"

namespace quorvale {

StageLayout stageLayout(const QSizeF& bounds, const QSizeF& heldSize, const QSizeF& accessorySize, bool hasAccessory) {
  const double W = bounds.width(), H = bounds.height();
  const QRectF all(0, 0, W, H);
  const double width = std::max(heldSize.width(), W);
  const double height = std::max(heldSize.height(), H);
  // Centred across, top-aligned: overflow lies to both sides and below, where the stage clips it.
  const double x = std::round((W - width) / 2);
  StageLayout layout{all, all, QRectF(x, H - height, width, height), std::nullopt};
  if (hasAccessory)
    layout.accessory = QRectF(0, H - accessorySize.height(), accessorySize.width(), accessorySize.height());
  return layout;
}

QRectF flipToWidget(const QRectF& frame, double parentHeight) {
  return {frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height()};
}

namespace {

void paintGlassBody(QPainter& p, const HouseShape& shape, const QRectF& r, Appearance a) {
  p.setPen(Qt::NoPen);
  p.fillPath(shape.path(r), House::glassTint().resolve(a));
  p.fillPath(shape.path(r), House::glassFill().resolve(a));
}

void paintGlassEdge(QPainter& p, const HouseShape& shape, const QRectF& r, Appearance a) {
  TopEdgeHighlight::paint(p, shape, r, House::glassHighlight().resolve(a));
  strokeBorder(p, shape, r, House::glassRim().resolve(a), 0.5);
}

// Where a behind-window blur is asked for: the frosted fill the platform offers instead.
class FrostLayer final : public QWidget {
 public:
  FrostLayer(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    HouseFrost::paint(p, HouseShape::rounded(radius_), QRectF(rect()), appearanceOf(this));
  }

 private:
  double radius_;
};

}  // namespace

HouseWelcomeCard::HouseWelcomeCard(double cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseWelcomeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const HouseShape shape = HouseShape::rounded(cornerRadius_);
  paintGlassBody(p, shape, QRectF(rect()), a);
  paintGlassEdge(p, shape, QRectF(rect()), a);
}

void paintWelcomeSurfaceBehind(QPainter& painter, const QRectF& rect, const QWidget* appearanceSource) {
  paintGlassBody(painter, HouseShape::rounded(HouseWelcomeMetrics::cornerRadius), rect, appearanceOf(appearanceSource));
}

void paintWelcomeSurfaceOver(QPainter& painter, const QRectF& rect, const QWidget* appearanceSource) {
  paintGlassEdge(painter, HouseShape::rounded(HouseWelcomeMetrics::cornerRadius), rect, appearanceOf(appearanceSource));
}

HouseWelcomeStage::HouseWelcomeStage(double cornerRadius, QSizeF accessorySize, bool frosted, QWidget* content,
                                     QWidget* card, QWidget* accessory, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), accessorySize_(accessorySize) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Bottom to top: frost, card, content, accessory.
  if (frosted) glass_ = new FrostLayer(cornerRadius, this);
  card_ = card ? card : new QWidget();
  card_->setParent(this);
  content_ = content ? content : new QWidget();
  content_->setParent(this);
  if (accessory) {
    accessory_ = accessory;
    accessory_->setParent(this);
  }
  resize(432, 400);
  applyLayout();
}

HouseWelcomeStage::HouseWelcomeStage(QWidget* content, QWidget* parent)
    : HouseWelcomeStage(HouseWelcomeMetrics::cornerRadius, QSizeF(96, 44), true, content,
                        new HouseWelcomeCard(HouseWelcomeMetrics::cornerRadius), nullptr, parent) {}

void HouseWelcomeStage::setHeldSize(const QSizeF& size) {
  heldSize_ = size;
  applyLayout();
}

StageLayout HouseWelcomeStage::currentLayout() const {
  return stageLayout(QSizeF(size()), heldSize_, accessorySize_, accessory_ != nullptr);
}

void HouseWelcomeStage::applyLayout() {
  const StageLayout l = currentLayout();
  const double H = height();
  auto place = [H](QWidget* w, const QRectF& frame) {
    const QRect r = flipToWidget(frame, H).toAlignedRect();
    if (w->geometry() != r) w->setGeometry(r);
  };
  if (glass_) place(glass_, l.glass);
  place(card_, l.card);
  place(content_, l.content);
  if (accessory_ && l.accessory) place(accessory_, *l.accessory);
}

void HouseWelcomeStage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

}  // namespace quorvale
