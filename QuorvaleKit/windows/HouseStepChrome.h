#pragma once
// The pieces every welcome page shares: the large step title, the body text style, the step dots,
// and the footer that holds them with the page's buttons (house buttons of the step styles).
// Return presses the footer's enabled prominent button, once.

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <optional>
#include <vector>

#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

// A step title: 22 bold, tracking -0.3, wrapping to its width and never cut in height.
class HouseStepTitle : public QWidget {
  Q_OBJECT
 public:
  explicit HouseStepTitle(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  static QFont font();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// Welcome body text: 13 regular with 3 of extra line spacing, in the secondary ink of the
// appearance it is drawn in, wrapping, plain text.
class HouseWelcomeBodyText : public QWidget {
  Q_OBJECT
 public:
  explicit HouseWelcomeBodyText(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  static constexpr double lineSpacing = 3;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {320, heightForWidth(320)}; }
  // The lines the text breaks into at `width`.
  QStringList lines(double width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

namespace HouseStepDotsGeometry {
inline constexpr double spacing = 5;
inline constexpr double dotSize = 6;
inline constexpr double barWidth = 18;
// The dots' frames for a (possibly moving) current position; an index outside 0..<count lights none.
std::vector<QRectF> frames(int count, double current);
double width(int count, int index);
// "Step 3 of 5" for index 2 of 5.
QString accessibleLabel(int count, int index);
}  // namespace HouseStepDotsGeometry

class HouseStepDots : public QWidget {
  Q_OBJECT
 public:
  HouseStepDots(int count, int index, QWidget* parent = nullptr);
  int count() const { return count_; }
  int index() const { return index_; }
  // The bar slides to the new index with the standard spring.
  void setIndex(int index);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_;
  int index_;
  AnimatedValue position_;
};

// Dots at the leading edge, the buttons at the trailing edge, 72 high, 24 in from each side.
class HouseStepFooter : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `buttons`.
  HouseStepFooter(int count, int index, QWidget* buttons, QWidget* parent = nullptr);
  HouseStepDots* dots() const { return dots_; }
  QWidget* buttons() const { return buttons_; }
  // The enabled, visible prominent button among the buttons; null when there is none.
  HouseButton* primaryButton() const;
  // What Return does: clicks the primary button. False when there is none to click.
  bool activatePrimary();

 private:
  HouseStepDots* dots_;
  QWidget* buttons_;
};

}  // namespace quorvale
