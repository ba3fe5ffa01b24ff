#pragma once
// The welcome window's own colours, apart from the house tokens: every card, button, text,
// status, dot and ring of the set-up draws with these. Each resolves per appearance when drawn.

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale::UnlockWelcomePalette {

const DynamicColour& ink();
const DynamicColour& inkSecondary();
const DynamicColour& inkTertiary();
const DynamicColour& inkFaint();
const DynamicColour& accent();
const DynamicColour& accentTint();
const DynamicColour& accentRing();
const DynamicColour& card();
const DynamicColour& cardRim();
const DynamicColour& boxFill();
const DynamicColour& boxStroke();
// The same in both appearances; drawn at a low opacity under boxes.
const DynamicColour& boxShadow();
const DynamicColour& hairline();
const DynamicColour& quietFill();
const DynamicColour& fieldFill();
const DynamicColour& track();
const DynamicColour& dotPassed();
const DynamicColour& dotAhead();
const DynamicColour& warning();
const DynamicColour& warningText();
const DynamicColour& success();
const DynamicColour& successText();
const DynamicColour& successFill();
// The two fixed symbol colours of some card rows, the same in both appearances.
const DynamicColour& stepTeal();
const DynamicColour& stepIndigo();
// The eye glyph's own blue.
QColor coilBlue();

}  // namespace quorvale::UnlockWelcomePalette
