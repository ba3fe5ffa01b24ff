#pragma once
// The house's one push button. Its look is a named style; its rectangles, opacity and brightness
// come from houseButtonGeometry(), a pure function of the style, the label, the size and the state.

#include <QAbstractButton>
#include <QRectF>
#include <optional>
#include <string_view>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"

class QPainter;

namespace quorvale {

struct HouseButtonStyle {
  // How the body is drawn: the accent capsule with its shadow and lit edge, a lifted module, a plain
  // fill (with an optional rim and shadow), nothing, or a window control's circle and glyph.
  enum class Body { accentPill, module, fill, none, windowControl };
  enum class Shape { capsule, rounded, circle };
  enum class Glyph { none, close, minimise, maximise };
  using Token = const DynamicColour& (*)();

  std::string_view name;
  Body body = Body::module;
  Shape shape = Shape::capsule;
  double cornerRadius = 0;  // rounded only
  double height = 30;       // the widget's height
  double bodyHeight = 30;   // the body's, from the top (a shadow may hang below it)
  double bodyInset = 0;     // left and right, for a hairline rim on whole pixels
  double leadingPadding = 11;
  double trailingPadding = 13;
  std::optional<double> minWidth;  // the whole button's
  double fontSize = 13;
  HouseWeight weight = HouseWeight::regular;
  double symbolSize = 12;
  double symbolGap = 6;
  Token fillToken = nullptr;
  Token strokeToken = nullptr;
  Token shadowToken = nullptr;
  Token inkToken = nullptr;
  Glyph glyph = Glyph::none;
  bool prominent = false;         // the page's main action (the footer's Return goes to it)
  bool brightensOnHover = false;  // accent pills: lighter hovered, darker pressed
  bool animatesHover = false;
  bool fadesWhenDisabled = false;  // the opacity moves rather than jumps
  double disabledOpacity = 0.45;
  double pressedOpacity = 1;
  bool returnClicks = false;
  bool focusRing = false;
  bool capsuleHit = false;          // clicks count inside the capsule only
  bool labelInFittedFrame = false;  // centred in the fitted frame, not in the widget's width
  Qt::FocusPolicy focus = Qt::StrongFocus;
  bool pointingCursor = false;
  bool operator==(const HouseButtonStyle&) const = default;

  // The house pills, 30 high: white on the accent, or ink on a lifted module.
  static HouseButtonStyle primary(std::optional<double> minWidth = 52);
  static HouseButtonStyle secondary(std::optional<double> minWidth = 52);
  // The welcome road's footer buttons, 32 high with wide even paddings.
  static HouseButtonStyle stepPrimary(std::optional<double> minWidth = 64);
  static HouseButtonStyle stepSecondary(std::optional<double> minWidth = 64);
  // The settings window's 26-high rounded buttons.
  static HouseButtonStyle settingsPrimary();
  static HouseButtonStyle settingsSecondary();
  static HouseButtonStyle settingsDestructive();
  // The welcome window's capsules, 32 high, and the small allow capsule of its settings picture.
  static HouseButtonStyle welcomePrimary();
  static HouseButtonStyle welcomePlain();
  static HouseButtonStyle welcomeGhost();
  static HouseButtonStyle welcomeAllow();
  // A house window's close, minimise or maximise circle, 16 across.
  static HouseButtonStyle windowControl(Glyph glyph);
};

struct HouseButtonState {
  bool pressed = false;
  bool enabled = true;
  double hover = 0;        // 0...1, animated where the style says
  double enabledness = 1;  // 1 enabled, 0 disabled; animated where the style fades
  bool operator==(const HouseButtonState&) const = default;
};

struct HouseButtonGeometry {
  QSizeF size;  // what the button asks for
  QRectF body;
  QRectF label;  // the title's line: from its left edge to the button's right
  std::optional<QRectF> symbol;
  double opacity = 1;
  double brightness = 0;  // added to the accent's components
  bool hovered = false;   // the body's hover look
  bool operator==(const HouseButtonGeometry&) const = default;
};

// The label's frame width for a label of ideal width `labelWidth`: never below what the minimum
// width leaves between the paddings.
double houseButtonLabelFit(const HouseButtonStyle& style, double labelWidth);
// Everything about a button of `style` showing a title `titleWidth` wide (and a symbol when
// `hasSymbol`) in a widget of `widgetSize` (empty: the size it asks for), in `state`.
HouseButtonGeometry houseButtonGeometry(const HouseButtonStyle& style, double titleWidth, bool hasSymbol,
                                        QSizeF widgetSize, const HouseButtonState& state);
// Lighter or darker by `amount` (-1..1), alpha kept.
QColor adjustBrightness(const QColor& colour, double amount);
// Paints a button of `style` in `appearance`.
void paintHouseButton(QPainter& painter, const HouseButtonStyle& style, const HouseButtonGeometry& geometry,
                      const QString& title, const QString& symbol, bool pressed, bool focused, Appearance appearance);

class HouseButton : public QAbstractButton {
  Q_OBJECT
 public:
  HouseButton(const QString& title, const HouseButtonStyle& style, QWidget* parent = nullptr);
  const HouseButtonStyle& style() const { return style_; }
  void setButtonStyle(const HouseButtonStyle& style);
  // An optional symbol before the title.
  void setSymbol(const QString& symbol);
  const QString& symbol() const { return symbol_; }
  bool isHovering() const { return hovering_; }
  double currentOpacity() const { return look().opacity; }
  // The ideal width of the label (symbol, gap, title) in the style's font.
  double labelWidth() const;
  HouseButtonGeometry look() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void applyStyle();
  double titleWidth() const;

  HouseButtonStyle style_;
  QString symbol_;
  bool hovering_ = false;
  AnimatedValue hover_;
  AnimatedValue enabledness_{1};
};

}  // namespace quorvale
