#pragma once
// The welcome window's colours: their names in the house registry (HousePalette), where their
// values live; the accent is the house accent.

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {
namespace UnlockWelcomePalette = House::Welcome;
}  // namespace quorvale
