#include "QuorvaleKit/design/HousePalette.h"

#include <algorithm>

// The registry: the only file where colours are written as numbers.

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
QUORVALE_TOKEN(accentShadow, dynamic(
                                 [] {
                                   QColor c = accent().light();
                                   c.setAlphaF(0.30f);
                                   return c;
                                 }(),
                                 blackAt(0.40)))
QUORVALE_TOKEN(hoverFill, dynamic(blackAt(0.06), whiteAt(0.08)))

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

QUORVALE_TOKEN(onAccent, DynamicColour::plain(QColor(255, 255, 255)))
QUORVALE_TOKEN(accentHighlight, DynamicColour::plain(whiteAt(0.28)))
QUORVALE_TOKEN(tileHighlight, DynamicColour::plain(whiteAt(0.3)))
QUORVALE_TOKEN(iconHighlight, DynamicColour::plain(whiteAt(0.25)))
QUORVALE_TOKEN(knob, DynamicColour::plain(QColor(255, 255, 255)))
QUORVALE_TOKEN(knobShadow, DynamicColour::plain(blackAt(0.3)))
QUORVALE_TOKEN(knobRim, DynamicColour::plain(blackAt(0.08)))
QUORVALE_TOKEN(selectedWell, DynamicColour::plain(whiteAt(0.92)))
QUORVALE_TOKEN(checkRing, dynamic(blackAt(0.25), whiteAt(0.32)))
QUORVALE_TOKEN(mask, DynamicColour::plain(QColor(0, 0, 0)))
QUORVALE_TOKEN(fallbackWindow, DynamicColour::plain(QColor(255, 255, 255)))
QUORVALE_TOKEN(opaqueBase, dynamic(QColor(255, 255, 255), QColor(0, 0, 0)))
// The popover material has no blur here; these translucent fills stand in for it.
QUORVALE_TOKEN(frost, dynamic(srgb(236, 238, 244, 0.78), srgb(38, 40, 50, 0.80)))
QUORVALE_TOKEN(panelShadow, dynamic(srgb(8, 24, 72, 0.14), blackAt(0.30)))
QUORVALE_TOKEN(materialHud, dynamic(srgb(240, 240, 244, 0.86), srgb(28, 28, 32, 0.86)))
QUORVALE_TOKEN(materialThin, dynamic(srgb(246, 246, 250, 0.62), srgb(40, 40, 46, 0.62)))
QUORVALE_TOKEN(materialUltraThin, dynamic(srgb(248, 248, 252, 0.45), srgb(44, 44, 50, 0.45)))
QUORVALE_TOKEN(materialRegular, dynamic(srgb(242, 242, 246, 0.78), srgb(34, 34, 40, 0.78)))
QUORVALE_TOKEN(systemGlassDim, DynamicColour::plain([] {
                 QColor c = QColor::fromRgbF(0.04f, 0.04f, 0.04f);
                 c.setAlphaF(0.42f);
                 return c;
               }()))
QUORVALE_TOKEN(glassBorder, DynamicColour::plain(whiteAt(0.18)))
QUORVALE_TOKEN(cardGlassTint, dynamic(whiteAt(0.62), blackAt(0.32)))
QUORVALE_TOKEN(cardGlassBorder, dynamic(whiteAt(0.4), whiteAt(0.12)))
QUORVALE_TOKEN(guideShadow, DynamicColour::plain(blackAt(0.25 * 0.6)))
QUORVALE_TOKEN(markInk, DynamicColour::plain(QColor(0, 0, 0)))
QUORVALE_TOKEN(markInkSecondary, DynamicColour::plain(blackAt(0.6)))
QUORVALE_TOKEN(markTileTop, DynamicColour::plain(QColor(64, 156, 255)))
QUORVALE_TOKEN(markTileBottom, DynamicColour::plain(QColor(10, 98, 216)))
QUORVALE_TOKEN(desktopFlat, DynamicColour::plain(QColor(41, 59, 140)))
QUORVALE_TOKEN(menuBarInk, dynamic(QColor(0, 0, 0, 217), QColor(255, 255, 255, 235)))
QUORVALE_TOKEN(tileOff, dynamic(srgb(199, 199, 199), srgb(82, 82, 82)))
QUORVALE_TOKEN(statusDotRing, dynamic(srgb(244, 246, 251), srgb(43, 46, 58)))
QUORVALE_TOKEN(island, DynamicColour::plain(QColor(0, 0, 0)))
QUORVALE_TOKEN(islandShadow, DynamicColour::plain(QColor(0, 0, 0)))
QUORVALE_TOKEN(islandText, DynamicColour::plain(QColor(255, 255, 255)))
QUORVALE_TOKEN(coil, DynamicColour::plain(srgb(58, 155, 255)))
QUORVALE_TOKEN(warningInk, dynamic(srgb(196, 30, 38), srgb(255, 105, 97)))

const std::array<QColor, 16>& dawnStops() {
  static const std::array<QColor, 16> stops{
      QColor(0x16, 0x21, 0x5a), QColor(0x2a, 0x3a, 0x8c), QColor(0x5d, 0x55, 0xad), QColor(0xa3, 0x74, 0xb4),
      QColor(0xe5, 0x95, 0xa6), QColor(0xf6, 0xb3, 0x94), QColor(0xc8, 0x95, 0xc4), QColor(0xa0, 0x88, 0xc6),
      QColor(0x84, 0x68, 0xb0), QColor(0x5e, 0x50, 0x9a), QColor(0x4d, 0x45, 0x88), QColor(0x34, 0x34, 0x6f),
      QColor(0x2c, 0x2e, 0x5e), QColor(0x1d, 0x20, 0x46), QColor(0x17, 0x1a, 0x3c), QColor(0x0e, 0x10, 0x30)};
  return stops;
}

namespace Settings {
QUORVALE_TOKEN(ink, dynamic(srgb(29, 29, 31), srgb(245, 245, 247)))
QUORVALE_TOKEN(inkSecondary, dynamic(srgb(72, 72, 77), srgb(209, 209, 214)))
QUORVALE_TOKEN(inkTertiary, dynamic(srgb(99, 99, 104), srgb(161, 161, 166)))
QUORVALE_TOKEN(inkQuaternary, dynamic(srgb(174, 174, 178), srgb(110, 110, 115)))
QUORVALE_TOKEN(inkDisabled, dynamic(srgb(168, 168, 173), srgb(99, 99, 102)))
const DynamicColour& accent() { return House::accent(); }
QUORVALE_TOKEN(green, dynamic(srgb(52, 199, 89), srgb(48, 209, 88)))
QUORVALE_TOKEN(orange, dynamic(srgb(255, 149, 0), srgb(255, 159, 10)))
QUORVALE_TOKEN(red, dynamic(srgb(215, 0, 21), srgb(255, 69, 58)))
QUORVALE_TOKEN(divider, dynamic(blackAt(0.08), whiteAt(0.09)))
QUORVALE_TOKEN(groupFill, dynamic(srgb(255, 255, 255), whiteAt(0.06)))
QUORVALE_TOKEN(groupStroke, dynamic(blackAt(0.08), whiteAt(0.08)))
QUORVALE_TOKEN(buttonFill, dynamic(srgb(255, 255, 255), whiteAt(0.10)))
QUORVALE_TOKEN(buttonStroke, dynamic(blackAt(0.16), whiteAt(0.14)))
QUORVALE_TOKEN(fieldFill, dynamic(blackAt(0.06), whiteAt(0.08)))
QUORVALE_TOKEN(canvas, dynamic(srgb(244, 244, 247), srgb(30, 30, 33)))
QUORVALE_TOKEN(surface, dynamic(srgb(255, 255, 255), srgb(43, 43, 46)))
QUORVALE_TOKEN(toolbarFill, dynamic(whiteAt(0.8), whiteAt(0.08)))
QUORVALE_TOKEN(toolbarStroke, dynamic(blackAt(0.1), whiteAt(0.1)))
QUORVALE_TOKEN(selectionFill, dynamic(blackAt(0.07), whiteAt(0.10)))
QUORVALE_TOKEN(groupShadow, DynamicColour::plain(blackAt(0.03)))
QUORVALE_TOKEN(buttonShadow, DynamicColour::plain(blackAt(0.08)))
QUORVALE_TOKEN(sectionGrey, DynamicColour::plain(srgb(142, 142, 147)))
QUORVALE_TOKEN(sectionTeal, DynamicColour::plain(srgb(48, 166, 198)))
QUORVALE_TOKEN(sectionGreen, DynamicColour::plain(srgb(52, 199, 89)))
QUORVALE_TOKEN(sectionIndigo, DynamicColour::plain(srgb(94, 92, 230)))
QUORVALE_TOKEN(sectionGraphite, DynamicColour::plain(srgb(99, 99, 102)))
QUORVALE_TOKEN(acknowledgementsSurface, dynamic(srgb(246, 246, 248), srgb(40, 40, 43)))

const std::array<NamedToken, 20>& allTokens() {
  static const std::array<NamedToken, 20> tokens{{
      {"ink", ink},
      {"inkSecondary", inkSecondary},
      {"inkTertiary", inkTertiary},
      {"inkQuaternary", inkQuaternary},
      {"inkDisabled", inkDisabled},
      {"accent", accent},
      {"green", green},
      {"orange", orange},
      {"red", red},
      {"divider", divider},
      {"groupFill", groupFill},
      {"groupStroke", groupStroke},
      {"buttonFill", buttonFill},
      {"buttonStroke", buttonStroke},
      {"fieldFill", fieldFill},
      {"canvas", canvas},
      {"surface", surface},
      {"toolbarFill", toolbarFill},
      {"toolbarStroke", toolbarStroke},
      {"selectionFill", selectionFill},
  }};
  return tokens;
}
}  // namespace Settings

namespace Welcome {
namespace {
DynamicColour grey(double lightOpacity, double darkOpacity) {
  return dynamic(blackAt(lightOpacity), whiteAt(darkOpacity));
}
// The accent's own hue in the light, a lighter blue that reads on dark cards.
DynamicColour wash(double lightOpacity, double darkOpacity) {
  QColor light = House::accent().light();
  light.setAlphaF(static_cast<float>(lightOpacity));
  return dynamic(light, srgb(64, 156, 255, darkOpacity));
}
QColor unit(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
}  // namespace

QUORVALE_TOKEN(ink, dynamic(srgb(29, 29, 31), srgb(245, 245, 247)))
QUORVALE_TOKEN(inkSecondary, dynamic(srgb(72, 72, 77), srgb(209, 209, 214)))
QUORVALE_TOKEN(inkTertiary, dynamic(srgb(99, 99, 104), srgb(161, 161, 166)))
QUORVALE_TOKEN(inkFaint, dynamic(srgb(174, 174, 178), srgb(110, 110, 115)))
const DynamicColour& accent() { return House::accent(); }
QUORVALE_TOKEN(accentTint, wash(0.12, 0.20))
QUORVALE_TOKEN(accentRing, wash(0.16, 0.28))
QUORVALE_TOKEN(card, dynamic(srgb(251, 251, 253), srgb(31, 31, 34)))
QUORVALE_TOKEN(cardRim, grey(0.10, 0.12))
QUORVALE_TOKEN(boxFill, dynamic(whiteAt(1.0), whiteAt(0.10)))
QUORVALE_TOKEN(boxStroke, grey(0.10, 0.10))
QUORVALE_TOKEN(boxShadow, DynamicColour::plain(srgb(30, 30, 70)))
QUORVALE_TOKEN(hairline, grey(0.08, 0.09))
QUORVALE_TOKEN(quietFill, grey(0.055, 0.08))
QUORVALE_TOKEN(fieldFill, dynamic(srgb(244, 245, 248), whiteAt(0.05)))
QUORVALE_TOKEN(track, grey(0.08, 0.12))
QUORVALE_TOKEN(dotPassed, grey(0.40, 0.45))
QUORVALE_TOKEN(dotAhead, grey(0.16, 0.20))
QUORVALE_TOKEN(warning, dynamic(srgb(255, 149, 0), srgb(255, 159, 10)))
QUORVALE_TOKEN(warningText, dynamic(srgb(138, 75, 0), srgb(255, 179, 64)))
QUORVALE_TOKEN(success, dynamic(srgb(52, 199, 89), srgb(48, 209, 88)))
QUORVALE_TOKEN(successText, dynamic(srgb(31, 122, 55), srgb(76, 217, 100)))
QUORVALE_TOKEN(successFill, dynamic(srgb(52, 199, 89, 0.13), srgb(48, 209, 88, 0.18)))
QUORVALE_TOKEN(stepTeal, DynamicColour::plain(unit(0.18, 0.68, 0.74)))
QUORVALE_TOKEN(stepIndigo, DynamicColour::plain(unit(0.36, 0.40, 0.86)))
QUORVALE_TOKEN(toggleOff, dynamic(srgb(225, 225, 230), whiteAt(0.20)))
QUORVALE_TOKEN(toggleKnobShadow, DynamicColour::plain(blackAt(0.25)))
QUORVALE_TOKEN(pictureHeader, dynamic(srgb(246, 246, 248), whiteAt(0.06)))
QUORVALE_TOKEN(keyCapShadow, DynamicColour::plain(blackAt(0.08)))
QUORVALE_TOKEN(keyCapStroke, DynamicColour::plain(blackAt(0.14)))
QUORVALE_TOKEN(enrolmentDisc, DynamicColour::plain(blackAt(0.82)))
QUORVALE_TOKEN(enrolmentDotRim, DynamicColour::plain(blackAt(0.4)))

QColor coilBlue() { return House::coil().light(); }
}  // namespace Welcome

namespace WelcomeChrome {
QUORVALE_TOKEN(idleDot, dynamic(blackAt(0.20), whiteAt(0.28)))
QUORVALE_TOKEN(selectedFill, [] {
  QColor light = House::accent().light();
  light.setAlphaF(0.07f);
  return dynamic(light, srgb(10, 132, 255, 0.16));
}())
QUORVALE_TOKEN(green, DynamicColour::plain(srgb(52, 199, 89)))
QUORVALE_TOKEN(orange, DynamicColour::plain(srgb(255, 149, 0)))
}  // namespace WelcomeChrome

#undef QUORVALE_TOKEN

}  // namespace House
}  // namespace quorvale
