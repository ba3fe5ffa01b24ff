#pragma once
// Draws a settings page description as widgets; each control calls what its description holds.

#include <QWidget>

#include "QuorvaleUnlock/settings/SettingsPages.h"

namespace quorvale {

// A new widget showing `page`, top-aligned, 24 points in from the sides.
QWidget* buildSettingsPage(const SettingsPage& page, QWidget* parent = nullptr);
// One trailing control.
QWidget* buildSettingsTrailing(const SettingsTrailing& trailing);

}  // namespace quorvale
