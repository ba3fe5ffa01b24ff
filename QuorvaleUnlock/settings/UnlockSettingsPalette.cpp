#include "QuorvaleUnlock/settings/UnlockSettingsPalette.h"

namespace quorvale::UnlockSettingsPalette {

#define QUORVALE_TOKEN(name, light, dark)              \
  const DynamicColour& name() {                        \
    static const auto c = House::dynamic(light, dark); \
    return c;                                          \
  }

QUORVALE_TOKEN(ink, srgb(29, 29, 31), srgb(245, 245, 247))
QUORVALE_TOKEN(inkSecondary, srgb(72, 72, 77), srgb(209, 209, 214))
QUORVALE_TOKEN(inkTertiary, srgb(99, 99, 104), srgb(161, 161, 166))
QUORVALE_TOKEN(inkQuaternary, srgb(174, 174, 178), srgb(110, 110, 115))
QUORVALE_TOKEN(inkDisabled, srgb(168, 168, 173), srgb(99, 99, 102))
QUORVALE_TOKEN(accent, srgb(10, 108, 240), srgb(10, 98, 216))
QUORVALE_TOKEN(green, srgb(52, 199, 89), srgb(48, 209, 88))
QUORVALE_TOKEN(orange, srgb(255, 149, 0), srgb(255, 159, 10))
QUORVALE_TOKEN(red, srgb(215, 0, 21), srgb(255, 69, 58))
QUORVALE_TOKEN(divider, blackAt(0.08), whiteAt(0.09))
QUORVALE_TOKEN(groupFill, srgb(255, 255, 255), whiteAt(0.06))
QUORVALE_TOKEN(groupStroke, blackAt(0.08), whiteAt(0.08))
QUORVALE_TOKEN(buttonFill, srgb(255, 255, 255), whiteAt(0.10))
QUORVALE_TOKEN(buttonStroke, blackAt(0.16), whiteAt(0.14))
QUORVALE_TOKEN(fieldFill, blackAt(0.06), whiteAt(0.08))
QUORVALE_TOKEN(canvas, srgb(244, 244, 247), srgb(30, 30, 33))
QUORVALE_TOKEN(surface, srgb(255, 255, 255), srgb(43, 43, 46))
QUORVALE_TOKEN(toolbarFill, whiteAt(0.8), whiteAt(0.08))
QUORVALE_TOKEN(toolbarStroke, blackAt(0.1), whiteAt(0.1))
QUORVALE_TOKEN(selectionFill, blackAt(0.07), whiteAt(0.10))

#undef QUORVALE_TOKEN

const std::array<House::NamedToken, 20>& allTokens() {
  static const std::array<House::NamedToken, 20> tokens{{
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

}  // namespace quorvale::UnlockSettingsPalette
