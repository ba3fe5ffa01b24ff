#pragma once
// The settings window's chrome: a frameless, translucent window with 30-point corners and its own
// title area, the glass and rim it is drawn with, the colour sidebar and status card, colour
// tiles and rows, the page head and the search pill.

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "QuorvaleKit/design/ColumnRow.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/windows/HouseWindowButtons.h"

namespace quorvale {

// The glass body: tint, then fill, on a continuous rounded rectangle.
void paintWindowGlass(QPainter& painter, const QRectF& rect, double cornerRadius, Appearance appearance);
// The top-edge highlight and the 0.5 rim drawn wholly inside the outline.
void paintWindowRim(QPainter& painter, const QRectF& rect, double cornerRadius, Appearance appearance);

class HouseWindowGlass : public QWidget {
  Q_OBJECT
 public:
  explicit HouseWindowGlass(double cornerRadius, QWidget* parent = nullptr);
  double cornerRadius() const { return cornerRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double cornerRadius_;
};

// Lies over everything and takes no clicks.
class HouseWindowRim : public QWidget {
  Q_OBJECT
 public:
  explicit HouseWindowRim(double cornerRadius, QWidget* parent = nullptr);
  double cornerRadius() const { return cornerRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double cornerRadius_;
};

// A frameless, translucent settings window: glass body, rim on top, our own close, minimise and
// maximise buttons in a title area that shows no title text. Dragging the background moves it;
// its edges resize it. It neither centres nor shows itself.
class HouseSettingsWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr double cornerRadius = 30;
  static constexpr double titleAreaHeight = 52;
  static constexpr int resizeBorder = 6;
  HouseSettingsWindow(const QString& toolbarIdentifier, const QSize& contentSize, QWidget* parent = nullptr);
  QString toolbarIdentifier() const { return toolbarIdentifier_; }
  // The content fills the whole window, under the title area.
  void setContentWidget(QWidget* content);
  QWidget* contentWidget() const { return content_; }
  HouseWindowGlass* glass() const { return glass_; }
  HouseWindowRim* rim() const { return rim_; }
  QAbstractButton* closeButton() const { return close_; }
  QAbstractButton* minimiseButton() const { return minimise_; }
  QAbstractButton* zoomButton() const { return zoom_; }
  // Which edges a press at `pos` would resize (none inside the border).
  Qt::Edges edgesAt(const QPoint& pos) const;
  // Where the window buttons stand; the desktop's layout unless set.
  const WindowButtonLayout& buttonLayout() const { return buttonLayout_; }
  void setButtonLayout(const WindowButtonLayout& layout);
  // After showing or hiding a window button.
  void placeWindowButtons();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QString toolbarIdentifier_;
  HouseWindowGlass* glass_;
  HouseWindowRim* rim_;
  QPointer<QWidget> content_;
  QAbstractButton* close_;
  QAbstractButton* minimise_;
  QAbstractButton* zoom_;
  WindowButtonLayout buttonLayout_;
};

namespace ColourTileGeometry {
inline double cornerRadius(double size) { return 0.3 * size; }
inline double symbolSize(double size) { return 0.48 * size; }
}  // namespace ColourTileGeometry

// The grey of a tile that is off.
const DynamicColour& colourTileOffGrey();

// A square of continuous corners in a colour (grey when off) with a white symbol; decorative.
class ColourTile : public QWidget {
  Q_OBJECT
 public:
  ColourTile(const QString& symbol, const QColor& colour, double size, bool isOn, QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return isOn_; }
  QColor fill(Appearance appearance) const;
  static void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor colour_;
  double size_;
  bool isOn_;
};

// One sidebar row: a white symbol on a circle of its colour, and its title. A click asks the
// caller to choose it; it never selects itself.
class ColourSidebarItem : public QAbstractButton {
  Q_OBJECT
 public:
  ColourSidebarItem(const QString& title, const QString& symbol, const QColor& colour, bool selected,
                    QWidget* parent = nullptr);
  static constexpr double rowHeight = 40;
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHovering() const { return hovering_; }
  RowBackground background() const { return columnRowBackground(selected_, hovering_); }
  QRectF iconRect() const { return {6, 6, 28, 28}; }
  QRectF titleRect() const;
  QSize sizeHint() const override { return {200, static_cast<int>(rowHeight)}; }

 signals:
  void chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QString symbol_;
  QColor colour_;
  bool selected_;
  bool hovering_ = false;
  AnimatedValue selection_;
  AnimatedValue hover_;
};

// A status card: a tile with an on/off dot at its corner, a title and a one-line status.
class SidebarStatusModule : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `tile`.
  SidebarStatusModule(const QString& title, const QString& status, bool isOn, QWidget* tile, QWidget* parent = nullptr);
  void setStatus(const QString& status);
  void setOn(bool on);
  bool isOn() const { return isOn_; }
  QString status() const { return status_.text(); }
  // The dot's frame: over the tile's bottom-trailing corner, overhanging it by 3 each way.
  QRectF dotRect() const;
  QColor dotColour(Appearance appearance) const;
  static const DynamicColour& dotRing();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString title_;
  TextFade status_;
  bool isOn_;
  QWidget* tile_;
  QWidget* dot_ = nullptr;
  AnimatedValue on_;
};

// A selectable list row: a 30-point colour tile, a title and an optional subtitle inside one
// button; an optional trailing view outside it. A selected row is tinted with its own colour.
class ColourColumnRow : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `trailing` (may be null).
  ColourColumnRow(const QString& symbol, const QColor& colour, const QString& title, std::optional<QString> subtitle,
                  bool selected, bool isOn = true, QWidget* trailing = nullptr, QWidget* parent = nullptr);
  static constexpr double rowHeight = 50;
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  void setSubtitle(const QString& subtitle);
  bool isHovering() const { return hovering_; }
  RowBackground background() const { return columnRowBackground(selected_, hovering_); }
  QAbstractButton* button() const { return button_; }
  ColourTile* tile() const { return tile_; }
  QColor titleColour(Appearance appearance) const;
  QSize sizeHint() const override { return {320, static_cast<int>(rowHeight)}; }

 signals:
  void chosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  friend class ColourRowButton;
  QColor colour_;
  QString title_;
  std::optional<QString> subtitle_;
  bool selected_;
  bool isOn_;
  bool hovering_ = false;
  QAbstractButton* button_;
  ColourTile* tile_;
  TextFade subtitleFade_;
  AnimatedValue selection_;
  AnimatedValue hover_;
};

// The head card of a settings page: a 44-point tile, the title over a wrapping detail, and an
// optional control at the trailing end, on a lifted module.
class PageHead : public QWidget {
  Q_OBJECT
 public:
  PageHead(const QString& symbol, const QColor& colour, const QString& title, const QString& detail,
           QWidget* control = nullptr, QWidget* parent = nullptr);
  void setDetail(const QString& detail);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {480, heightForWidth(480)}; }
  ColourTile* tile() const { return tile_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double textWidth(double width) const;
  QString title_;
  TextFade detail_;
  ColourTile* tile_;
  QPointer<QWidget> control_;
};

// The search field: a 32-high capsule with a magnifier, a borderless field, a clear button while
// there is text, and an accent ring while the field has focus.
class SearchPill : public QWidget {
  Q_OBJECT
 public:
  explicit SearchPill(const QString& prompt, QWidget* parent = nullptr);
  ~SearchPill() override;
  static constexpr double pillHeight = 32;
  // Room around the pill for the focus ring, which lies 3.5 outside it.
  static constexpr int ringRoom = 4;
  QRectF pillRect() const;
  QString text() const;
  void setText(const QString& text);
  QLineEdit* field() const { return field_; }
  QAbstractButton* clearButton() const { return clear_; }
  // The ring's opacity target: 0.5 with focus, else 0.
  double ringOpacity() const { return ring_.target(); }
  QSize sizeHint() const override { return {220, static_cast<int>(pillHeight) + 2 * ringRoom}; }

 signals:
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* field_;
  QAbstractButton* clear_;
  AnimatedValue ring_;
  AnimatedValue clearFade_;
  QMetaObject::Connection focusWatch_;
};

}  // namespace quorvale
