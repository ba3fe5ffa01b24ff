#include "QuorvaleKit/foundation/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

namespace quorvale::UserFolders {

namespace fs = std::filesystem;

namespace {
// A relative value would resolve against whatever the working folder happens to be.
const char* absoluteOrNull(const char* value) { return value != nullptr && value[0] == '/' ? value : nullptr; }
}  // namespace

fs::path home(const Environment& getenv) {
  if (const char* value = absoluteOrNull(getenv("HOME"))) return value;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && absoluteOrNull(entry->pw_dir) != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

fs::path dataHome(const Environment& getenv) {
  if (const char* value = absoluteOrNull(getenv("XDG_DATA_HOME"))) return value;
  return home(getenv) / ".local" / "share";
}

fs::path configHome(const Environment& getenv) {
  if (const char* value = absoluteOrNull(getenv("XDG_CONFIG_HOME"))) return value;
  return home(getenv) / ".config";
}

}  // namespace quorvale::UserFolders
