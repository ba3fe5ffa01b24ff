#pragma once
// The view that fills a welcome window: an optional frosted layer, the glass card, the step
// content and an optional top-left accessory, laid out by hand so the content can keep a held
// size (and be clipped) while the window's frame animates.

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>

namespace quorvale {

// Frames in the stage's own y-up coordinates (origin bottom left), as the layout rule is stated.
struct StageLayout {
  QRectF glass;
  QRectF card;
  QRectF content;
  std::optional<QRectF> accessory;
  bool operator==(const StageLayout&) const = default;
};
StageLayout stageLayout(const QSizeF& bounds, const QSizeF& heldSize, const QSizeF& accessorySize, bool hasAccessory);
// A y-up frame inside a parent of height `parentHeight` as a Qt (top-left) widget frame.
QRectF flipToWidget(const QRectF& frame, double parentHeight);

// The glass body of a welcome window: tint, fill, top-edge highlight and the 0.5 rim. Clicks pass.
class HouseWelcomeCard : public QWidget {
  Q_OBJECT
 public:
  explicit HouseWelcomeCard(double cornerRadius, QWidget* parent = nullptr);
  double cornerRadius() const { return cornerRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double cornerRadius_;
};

// Paints the welcome glass (radius 26 always) behind and over `content`'s area: for views that are
// not inside a stage. The overlay takes no clicks.
void paintWelcomeSurfaceBehind(QPainter& painter, const QRectF& rect, const QWidget* appearanceSource);
void paintWelcomeSurfaceOver(QPainter& painter, const QRectF& rect, const QWidget* appearanceSource);

class HouseWelcomeStage : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `content`, `card` and `accessory` (may be null). `frosted` stands in for a
  // behind-window blur: a translucent frost layer at the bottom.
  HouseWelcomeStage(double cornerRadius, QSizeF accessorySize, bool frosted, QWidget* content, QWidget* card,
                    QWidget* accessory = nullptr, QWidget* parent = nullptr);
  // The convenience form: the welcome card of radius 26, frosted, no accessory, 96 x 44.
  explicit HouseWelcomeStage(QWidget* content, QWidget* parent = nullptr);

  double cornerRadius() const { return cornerRadius_; }
  QSizeF heldSize() const { return heldSize_; }
  // Lays the stage out again at once.
  void setHeldSize(const QSizeF& size);
  QWidget* glass() const { return glass_; }
  QWidget* card() const { return card_; }
  QWidget* content() const { return content_; }
  QWidget* accessory() const { return accessory_; }
  QSizeF accessorySize() const { return accessorySize_; }
  StageLayout currentLayout() const;
  void applyLayout();

 protected:
  // Our own layout only: a change of size moves the layers here and nowhere else.
  void resizeEvent(QResizeEvent* event) override;

 private:
  double cornerRadius_;
  QSizeF accessorySize_;
  QSizeF heldSize_{0, 0};
  QWidget* glass_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* accessory_ = nullptr;
};

}  // namespace quorvale
