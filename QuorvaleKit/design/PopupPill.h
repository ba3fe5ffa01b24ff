#pragma once
// A small flat capsule showing the current choice and an up-down chevron; a click opens a menu of
// the options with a check mark on the current one. Choosing asks the caller to select.

#include <QAbstractButton>
#include <QVariant>
#include <vector>

#include "QuorvaleKit/design/QuorvaleMotion.h"

class QMenu;

namespace quorvale {

struct PopupOption {
  QVariant value;
  QString title;  // shown verbatim
};

// The title of the first option equal to the selection; empty when none is.
QString popupPillTitle(const std::vector<PopupOption>& options, const QVariant& selection);

struct PopupMenuItem {
  QString title;
  bool checked;
  bool operator==(const PopupMenuItem&) const = default;
};
std::vector<PopupMenuItem> popupMenuItems(const std::vector<PopupOption>& options, const QVariant& selection);

// 14 + title + 7 + chevron + 12 wide, 30 high.
QSizeF popupPillSize(double titleWidth, double chevronWidth);

class PopupPill : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr double chevronWidth = 8;
  PopupPill(std::vector<PopupOption> options, QVariant selection, QWidget* parent = nullptr);
  void setSelection(const QVariant& selection);
  QVariant selection() const { return selection_; }
  bool isHovering() const { return hovering_; }
  // A new menu for the current options (the pill shows it on a click); its actions ask to select.
  QMenu* makeMenu(QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void selectionRequested(const QVariant& value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void openMenu();
  std::vector<PopupOption> options_;
  QVariant selection_;
  bool hovering_ = false;
  AnimatedValue hover_;
  TextFade title_;
};

}  // namespace quorvale
