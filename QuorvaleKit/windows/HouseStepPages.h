#pragma once
// Swaps a welcome window's step pages with the step transition: the old page fades out at once
// while the new one waits its short delay, then fades in rising (forward) or dropping (back).
// During the swap both pages are drawn as pictures; the new page takes clicks once it is in place.

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/windows/HouseWelcomeResizer.h"

namespace quorvale {

class HouseStepPages : public QWidget {
  Q_OBJECT
 public:
  explicit HouseStepPages(QWidget* parent = nullptr);
  // Takes ownership of `page`; the previous page is deleted once it has faded out. The first page
  // appears without a transition.
  void setPage(QWidget* page, std::optional<bool> forward, bool reduceMotion);
  QWidget* currentPage() const { return current_; }
  bool isTransitioning() const { return transitioning_; }

  struct Frame {
    double oldOpacity;
    double newOpacity;
    double newOffsetY;
    bool operator==(const Frame&) const = default;
  };
  // How the two pages are drawn now.
  Frame currentFrame() const;
  // How long a swap lasts: the later end of the fade-out and the delayed fade-in.
  static double totalDuration(const HouseWelcomeMotion::StepTransition& transition);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void finish();
  QPointer<QWidget> current_;
  QPointer<QWidget> leaving_;
  QPixmap oldPicture_, newPicture_;
  HouseWelcomeMotion::StepTransition transition_;
  AnimatedValue elapsed_;
  bool transitioning_ = false;
};

}  // namespace quorvale
