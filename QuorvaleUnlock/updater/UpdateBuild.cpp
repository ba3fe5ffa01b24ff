#include "QuorvaleUnlock/updater/UpdateBuild.h"

#include <filesystem>
#include <system_error>

#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/system/InstallLocation.h"
#include "QuorvaleUnlock/updater/UpdateBuildValues.h"

namespace quorvale {

UpdateBuildFacts thisBuildUpdateFacts() {
  UpdateBuildFacts facts;
  facts.feedURL = QUORVALE_UPDATE_FEED_URL;
  facts.publicKey = QUORVALE_UPDATE_PUBLIC_KEY;
  facts.updateDomain = QUORVALE_UPDATE_DOMAIN;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  facts.installed = !error && InstallLocation::isInApplications(program, UserFolders::home());
  return facts;
}

}  // namespace quorvale
