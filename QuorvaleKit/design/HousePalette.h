#pragma once
// The house palette: the nineteen colour tokens and two-appearance colours, resolved when drawn.
// Tokens are built once on first read (thread-safe) and never change; only what they resolve to does.

#include <QColor>
#include <array>
#include <optional>
#include <string_view>

#include "QuorvaleKit/design/Appearance.h"

class QWidget;

namespace quorvale {

// A colour with a light and a dark value; `plain` colours are the same in both.
class DynamicColour {
 public:
  constexpr DynamicColour() = default;
  DynamicColour(QColor light, QColor dark) : light_(light), dark_(dark), plain_(false) {}
  static DynamicColour plain(QColor colour) {
    DynamicColour c(colour, colour);
    c.plain_ = true;
    return c;
  }

  // nullopt stands for a drawing appearance that is neither light nor dark: it gets the light value.
  QColor resolve(std::optional<Appearance> appearance) const;
  QColor resolve(const QWidget* widget) const;
  const QColor& light() const { return light_; }
  const QColor& dark() const { return dark_; }
  bool isPlain() const { return plain_; }
  bool operator==(const DynamicColour&) const = default;

 private:
  QColor light_;
  QColor dark_;
  bool plain_ = true;
};

// sRGB 0-255 components with an opacity, the way the palette is written down.
QColor srgb(int r, int g, int b, double opacity = 1.0);
QColor whiteAt(double opacity);
QColor blackAt(double opacity);
// `a` moved towards `b` by `t` (clamped to 0...1), alpha included: the blend of an animated state.
QColor mixColour(const QColor& a, const QColor& b, double t);

namespace House {

// The one rule: dark appearances get the dark colour, every other one the light colour.
QColor resolvedColor(std::optional<Appearance> appearance, const QColor& dark, const QColor& light);
// A new two-appearance colour, light value first. Not cached: keep it if you read it often.
DynamicColour dynamic(const QColor& light, const QColor& dark);

const DynamicColour& accent();
const DynamicColour& ink();
const DynamicColour& inkSecondary();
const DynamicColour& glassFill();
const DynamicColour& glassTint();
const DynamicColour& glassRim();
const DynamicColour& glassShadow();
const DynamicColour& glassEdge();
const DynamicColour& glassHighlight();
const DynamicColour& moduleFill();
const DynamicColour& moduleHover();
const DynamicColour& modulePressed();
const DynamicColour& moduleStroke();
const DynamicColour& moduleShadow();
const DynamicColour& neutralTint();
const DynamicColour& track();
const DynamicColour& well();
const DynamicColour& accentShadow();
const DynamicColour& hoverFill();

struct NamedToken {
  std::string_view name;
  const DynamicColour& (*token)();
};
// Every token, in declaration order (the gallery's swatch sheet and the tests walk it).
const std::array<NamedToken, 19>& allTokens();

}  // namespace House
}  // namespace quorvale
