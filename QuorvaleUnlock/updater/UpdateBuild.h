#pragma once
// This build's update facts: the configured feed and key, and whether it runs installed.

#include "QuorvaleUnlock/updater/UnlockUpdater.h"

namespace quorvale {

UpdateBuildFacts thisBuildUpdateFacts();

}  // namespace quorvale
