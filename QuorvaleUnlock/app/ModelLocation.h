#pragma once
// Where the application finds its face models: beside its own install prefix
// ("<prefix>/share/quorvale-unlock/models" for "<prefix>/bin/quorvale-unlock"), then
// $QUORVALE_MODELS_DIR and the configured install folder, then the build tree's.

#include <filesystem>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

namespace quorvale {

ModelFolder installedModelFolder(const std::filesystem::path& program = {});

}  // namespace quorvale
