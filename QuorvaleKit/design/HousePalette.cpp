#include "QuorvaleKit/design/HousePalette.h"

#include <algorithm>

namespace quorvale {

QColor srgb(int r, int g, int b, double opacity) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}
QColor whiteAt(double opacity) { return srgb(255, 255, 255, opacity); }
QColor blackAt(double opacity) { return srgb(0, 0, 0, opacity); }

QColor mixColour(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto m = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  QColor c;
  c.setRgbF(m(a.redF(), b.redF()), m(a.greenF(), b.greenF()), m(a.blueF(), b.blueF()), m(a.alphaF(), b.alphaF()));
  return c;
}

QColor DynamicColour::resolve(std::optional<Appearance> appearance) const {
  if (plain_) return light_;
  return House::resolvedColor(appearance, dark_, light_);
}

QColor DynamicColour::resolve(const QWidget* widget) const { return resolve(appearanceOf(widget)); }

namespace House {

QColor resolvedColor(std::optional<Appearance> appearance, const QColor& dark, const QColor& light) {
  return appearance == Appearance::dark ? dark : light;
}

DynamicColour dynamic(const QColor& light, const QColor& dark) { return DynamicColour(light, dark); }

#define QUORVALE_TOKEN(name, expr)       \
  const DynamicColour& name() {          \
    static const DynamicColour c = expr; \
    return c;                            \
  }

QUORVALE_TOKEN(accent, DynamicColour::plain(srgb(10, 111, 232)))
QUORVALE_TOKEN(ink, dynamic(srgb(29, 29, 31), srgb(245, 245, 247)))
QUORVALE_TOKEN(inkSecondary, dynamic(srgb(69, 69, 76), srgb(196, 196, 204)))
QUORVALE_TOKEN(glassFill, dynamic(srgb(246, 247, 251, 0.70), srgb(30, 32, 42, 0.66)))
QUORVALE_TOKEN(glassTint, dynamic(QColor(Qt::transparent), srgb(22, 26, 44, 0.55)))
QUORVALE_TOKEN(glassRim, dynamic(whiteAt(0.92), whiteAt(0.16)))
QUORVALE_TOKEN(glassShadow, dynamic(srgb(8, 24, 72, 0.34), blackAt(0.55)))
QUORVALE_TOKEN(glassEdge, dynamic(srgb(10, 30, 80, 0.08), blackAt(0.40)))
QUORVALE_TOKEN(glassHighlight, dynamic(whiteAt(0.95), whiteAt(0.14)))
QUORVALE_TOKEN(moduleFill, dynamic(whiteAt(0.72), whiteAt(0.08)))
QUORVALE_TOKEN(moduleHover, dynamic(whiteAt(0.86), whiteAt(0.13)))
QUORVALE_TOKEN(modulePressed, dynamic(whiteAt(0.94), whiteAt(0.17)))
QUORVALE_TOKEN(moduleStroke, dynamic(whiteAt(0.95), whiteAt(0.12)))
QUORVALE_TOKEN(moduleShadow, dynamic(srgb(14, 36, 96, 0.12), blackAt(0.30)))
QUORVALE_TOKEN(neutralTint, dynamic(blackAt(0.10), whiteAt(0.12)))
QUORVALE_TOKEN(track, dynamic(blackAt(0.12), whiteAt(0.16)))
QUORVALE_TOKEN(well, dynamic(blackAt(0.07), whiteAt(0.12)))
QUORVALE_TOKEN(accentShadow, dynamic(srgb(10, 111, 232, 0.30), blackAt(0.40)))
QUORVALE_TOKEN(hoverFill, dynamic(blackAt(0.06), whiteAt(0.08)))

#undef QUORVALE_TOKEN

const std::array<NamedToken, 19>& allTokens() {
  static const std::array<NamedToken, 19> tokens{{
      {"accent", accent},
      {"ink", ink},
      {"inkSecondary", inkSecondary},
      {"glassFill", glassFill},
      {"glassTint", glassTint},
      {"glassRim", glassRim},
      {"glassShadow", glassShadow},
      {"glassEdge", glassEdge},
      {"glassHighlight", glassHighlight},
      {"moduleFill", moduleFill},
      {"moduleHover", moduleHover},
      {"modulePressed", modulePressed},
      {"moduleStroke", moduleStroke},
      {"moduleShadow", moduleShadow},
      {"neutralTint", neutralTint},
      {"track", track},
      {"well", well},
      {"accentShadow", accentShadow},
      {"hoverFill", hoverFill},
  }};
  return tokens;
}

}  // namespace House
}  // namespace quorvale
