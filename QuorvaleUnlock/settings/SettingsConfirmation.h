#pragma once
// The desktop's confirmation dialog for a destructive step: its title, its message, one
// destructive action and Cancel, which is the default.

#include "QuorvaleUnlock/settings/SettingsPages.h"

class QWidget;

namespace quorvale {

// True when the user chose the action.
bool confirmSettingsQuestion(const SettingsConfirmation& question, QWidget* parent = nullptr);

}  // namespace quorvale
