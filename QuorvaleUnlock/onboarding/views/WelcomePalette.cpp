#include "QuorvaleUnlock/onboarding/views/WelcomePalette.h"

namespace quorvale::UnlockWelcomePalette {

namespace {
DynamicColour grey(double lightOpacity, double darkOpacity) {
  return House::dynamic(blackAt(lightOpacity), whiteAt(darkOpacity));
}
DynamicColour wash(double lightOpacity, double darkOpacity) {
  return House::dynamic(srgb(10, 108, 240, lightOpacity), srgb(64, 156, 255, darkOpacity));
}
QColor unit(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
}  // namespace

// Function-local statics: made once on first read, thread-safe.
#define WELCOME_TOKEN(name, value)            \
  const DynamicColour& name() {               \
    static const DynamicColour token = value; \
    return token;                             \
  }

WELCOME_TOKEN(ink, House::dynamic(srgb(29, 29, 31), srgb(245, 245, 247)))
WELCOME_TOKEN(inkSecondary, House::dynamic(srgb(72, 72, 77), srgb(209, 209, 214)))
WELCOME_TOKEN(inkTertiary, House::dynamic(srgb(99, 99, 104), srgb(161, 161, 166)))
WELCOME_TOKEN(inkFaint, House::dynamic(srgb(174, 174, 178), srgb(110, 110, 115)))
WELCOME_TOKEN(accent, House::dynamic(srgb(10, 108, 240), srgb(10, 98, 216)))
WELCOME_TOKEN(accentTint, wash(0.12, 0.20))
WELCOME_TOKEN(accentRing, wash(0.16, 0.28))
WELCOME_TOKEN(card, House::dynamic(srgb(251, 251, 253), srgb(31, 31, 34)))
WELCOME_TOKEN(cardRim, grey(0.10, 0.12))
WELCOME_TOKEN(boxFill, House::dynamic(whiteAt(1.0), whiteAt(0.10)))
WELCOME_TOKEN(boxStroke, grey(0.10, 0.10))
WELCOME_TOKEN(boxShadow, DynamicColour::plain(srgb(30, 30, 70)))
WELCOME_TOKEN(hairline, grey(0.08, 0.09))
WELCOME_TOKEN(quietFill, grey(0.055, 0.08))
WELCOME_TOKEN(fieldFill, House::dynamic(srgb(244, 245, 248), whiteAt(0.05)))
WELCOME_TOKEN(track, grey(0.08, 0.12))
WELCOME_TOKEN(dotPassed, grey(0.40, 0.45))
WELCOME_TOKEN(dotAhead, grey(0.16, 0.20))
WELCOME_TOKEN(warning, House::dynamic(srgb(255, 149, 0), srgb(255, 159, 10)))
WELCOME_TOKEN(warningText, House::dynamic(srgb(138, 75, 0), srgb(255, 179, 64)))
WELCOME_TOKEN(success, House::dynamic(srgb(52, 199, 89), srgb(48, 209, 88)))
WELCOME_TOKEN(successText, House::dynamic(srgb(31, 122, 55), srgb(76, 217, 100)))
WELCOME_TOKEN(successFill, House::dynamic(srgb(52, 199, 89, 0.13), srgb(48, 209, 88, 0.18)))
WELCOME_TOKEN(stepTeal, DynamicColour::plain(unit(0.18, 0.68, 0.74)))
WELCOME_TOKEN(stepIndigo, DynamicColour::plain(unit(0.36, 0.40, 0.86)))

#undef WELCOME_TOKEN

QColor coilBlue() { return srgb(58, 155, 255); }

}  // namespace quorvale::UnlockWelcomePalette
