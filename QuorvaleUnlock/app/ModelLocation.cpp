#include "QuorvaleUnlock/app/ModelLocation.h"

#include <cstdlib>

namespace quorvale {

namespace fs = std::filesystem;

ModelFolder installedModelFolder(const fs::path& program) {
  std::error_code ec;
  if (const char* dir = std::getenv("QUORVALE_MODELS_DIR"); dir && *dir) return ModelFolder::installed();
  const fs::path self = program.empty() ? fs::read_symlink("/proc/self/exe", ec) : program;
  if (!self.empty()) {
    const fs::path beside = self.parent_path().parent_path() / "share" / "quorvale-unlock" / "models";
    if (fs::is_directory(beside, ec)) return ModelFolder{beside, beside};
  }
  ModelFolder installed = ModelFolder::installed();
  if (fs::is_directory(installed.manifests, ec)) return installed;
  return ModelFolder{QUORVALE_BUILD_MODEL_MANIFESTS, QUORVALE_BUILD_MODEL_FILES};
}

}  // namespace quorvale
