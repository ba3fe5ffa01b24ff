#pragma once
// The settings window's own twenty colours, each a light and a dark value resolved when drawn.

#include <array>
#include <string_view>

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale::UnlockSettingsPalette {

const DynamicColour& ink();
const DynamicColour& inkSecondary();
const DynamicColour& inkTertiary();
const DynamicColour& inkQuaternary();
const DynamicColour& inkDisabled();
const DynamicColour& accent();
const DynamicColour& green();
const DynamicColour& orange();
const DynamicColour& red();
const DynamicColour& divider();
const DynamicColour& groupFill();
const DynamicColour& groupStroke();
const DynamicColour& buttonFill();
const DynamicColour& buttonStroke();
const DynamicColour& fieldFill();
const DynamicColour& canvas();
const DynamicColour& surface();
const DynamicColour& toolbarFill();
const DynamicColour& toolbarStroke();
const DynamicColour& selectionFill();

// Every token by name, in the order above (the gallery and the tests walk it).
const std::array<House::NamedToken, 20>& allTokens();

}  // namespace quorvale::UnlockSettingsPalette
