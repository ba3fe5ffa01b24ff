#pragma once
// The welcome window's drawn parts: its button, labels, the box of rows, the notices, the status
// capsule, the settings picture with its allow button, the acknowledgement row, the field card,
// the key caps and the header badges. Each draws the values it is given in the palette of the
// appearance it is drawn in, and owns nothing else.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePages.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePalette.h"

namespace quorvale {

const DynamicColour& welcomeTintColour(WelcomeTint tint);

// The house button style of a welcome button's kind.
HouseButtonStyle welcomeButtonStyle(WelcomeButtonKind kind);

// The welcome button: a house button in the welcome styles, keeping the description it shows.
class UnlockWelcomeButton final : public HouseButton {
  Q_OBJECT
 public:
  explicit UnlockWelcomeButton(WelcomeButtonDescription description, QWidget* parent = nullptr);
  void setDescription(const WelcomeButtonDescription& description);
  const WelcomeButtonDescription& description() const { return description_; }
  // The rows that press like the button do so at its pressed opacity.
  static constexpr double pressedOpacity = 0.72;

 protected:
  // Return belongs to the page (its main button), whichever button has the focus; Space presses it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  WelcomeButtonDescription description_;
};

// A wrapping text in one palette colour, resolved when drawn.
class WelcomeLabel final : public QLabel {
  Q_OBJECT
 public:
  WelcomeLabel(const QString& text, double size, HouseWeight weight, const DynamicColour& colour,
               QWidget* parent = nullptr);
  void setColour(const DynamicColour& colour);
  // Sets the text and takes the height its lines need at the label's fixed width.
  void setWrappedText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const DynamicColour* colour_;
};

// A small spinning progress mark: twelve spokes, the lit one stepping on every 83 ms of the
// motion ticker's clock while it is shown.
class WelcomeSpinner final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double stepSeconds = 0.083;
  // The lit spoke `elapsed` seconds after the spinner was shown.
  static int phaseAt(double elapsed);
  explicit WelcomeSpinner(double size, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {int(size_), int(size_)}; }
  int phase() const { return phaseAt(pulse_.elapsed()); }
  bool isSpinning() const { return pulse_.isRunning(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double size_;
  MotionPulse pulse_;
};

// The status capsule: an optional tick, an optional spinner, the text.
class UnlockWelcomeStatus final : public QWidget {
  Q_OBJECT
 public:
  explicit UnlockWelcomeStatus(QWidget* parent = nullptr);
  void setLine(const WelcomeLineDescription& line);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WelcomeLineDescription line_;
  WelcomeSpinner* spinner_;
};

// A box of rows: filled, stroked, with a soft shadow that its own margins leave room for.
class UnlockWelcomeCardBox final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double sideShadow = 10;
  static constexpr double bottomShadow = 16;
  explicit UnlockWelcomeCardBox(double width, QWidget* parent = nullptr);
  QRectF boxRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One row of a box: a coloured symbol tile, a title and a wrapped detail, a tick when tickable.
// Reached by Tab, ringed while focused, ticked by Space; Return is the page's.
class UnlockCardRow final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit UnlockCardRow(WelcomeRowDescription row, QWidget* parent = nullptr);
  void setRow(const WelcomeRowDescription& row);
  const WelcomeRowDescription& row() const { return row_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {420, heightForWidth(420)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  WelcomeRowDescription row_;
};

class NoticeLine final : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeLine(WelcomeNoticeDescription notice, QWidget* parent = nullptr);
  const WelcomeNoticeDescription& notice() const { return notice_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {420, heightForWidth(420)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WelcomeNoticeDescription notice_;
};

// Draws the hand-made tick box into `box` (20 by 20).
void paintTickBox(QPainter& painter, const QRectF& box, bool selected, const QWidget* appearanceSource);
// Draws the picture of a switch (38 by 22) into `track`.
void paintMockSwitch(QPainter& painter, const QRectF& track, bool on, const QWidget* appearanceSource);

// The acknowledgement of the security page: a 420 by 44 row that ticks and unticks. Reached by Tab,
// ringed while focused, ticked by Space; Return is the page's (Continue).
class WelcomeAcknowledgement final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit WelcomeAcknowledgement(WelcomeAcknowledgementDescription description, QWidget* parent = nullptr);
  void setDescription(const WelcomeAcknowledgementDescription& description);
  QSize sizeHint() const override { return {420, 44}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  WelcomeAcknowledgementDescription description_;
};

// The drawn settings row of a permission step; its allow capsule is a real button.
class SettingsPicture final : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPicture(WelcomePictureDescription picture, QWidget* parent = nullptr);
  void setPicture(const WelcomePictureDescription& picture);
  QAbstractButton* allowButton() const { return allow_; }
  QSize sizeHint() const override { return {420 + 24, 90 + 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF cardRect() const;
  WelcomePictureDescription picture_;
  QAbstractButton* allow_;
};

// The rounded card around the single field of the name and password steps. The ring follows the
// field's focus; a mark (spinner, cross or tick) can sit at its right end.
class FieldCard final : public QWidget {
  Q_OBJECT
 public:
  explicit FieldCard(WelcomeFieldDescription field, QWidget* parent = nullptr);
  void setField(const WelcomeFieldDescription& field);
  QLineEdit* edit() const { return edit_; }
  bool focusRing() const;
  QSize sizeHint() const override { return {420 + 20 + 24, 38 + 20 + 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WelcomeFieldDescription field_;
  QLineEdit* edit_;
  KeyboardHold hold_;  // the card holds the keyboard while the field is disabled
  WelcomeSpinner* spinner_;
};

// A circle badge with a symbol or the eye glyph, or the application's mark tile.
class WelcomeHeaderView final : public QWidget {
  Q_OBJECT
 public:
  WelcomeHeaderView(WelcomeHeader header, bool reduceMotion, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WelcomeHeader header_;
};

// The done page's keys and their words.
class KeyCapsLine final : public QWidget {
  Q_OBJECT
 public:
  KeyCapsLine(std::vector<std::string> keys, std::string text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::string> keys_;
  std::string text_;
};

// The window's card surface: radius 22, filled and rimmed; clicks pass through.
class UnlockWelcomeCard final : public QWidget {
  Q_OBJECT
 public:
  explicit UnlockWelcomeCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The step dots: the lit one wide, the passed ones darker than the ones ahead.
class WelcomeDots final : public QWidget {
  Q_OBJECT
 public:
  explicit WelcomeDots(QWidget* parent = nullptr);
  void setDots(int count, int index, const std::string& label);
  int count() const { return count_; }
  int index() const { return index_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_ = 0;
  int index_ = 0;
};

}  // namespace quorvale
