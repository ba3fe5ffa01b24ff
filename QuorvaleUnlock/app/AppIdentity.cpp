#include "QuorvaleUnlock/app/AppIdentity.h"

#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleUnlock/app/AppIdentityValues.h"

namespace quorvale::AppIdentity {

namespace {
std::optional<std::string> present(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}
}  // namespace

const BuildValues& buildValues() {
  static const BuildValues values{present(QUORVALE_APP_SHORT_VERSION), present(QUORVALE_APP_BUILD_VERSION),
                                  present(QUORVALE_APP_TEST_TAG)};
  return values;
}

const std::optional<std::string>& testTag() { return buildValues().testTag; }

std::string supportFolderName(const std::optional<std::string>& tag) {
  std::string name(supportFolderBaseName);
  if (tag) name += " (test-" + *tag + ")";
  return name;
}

std::filesystem::path appSupportFolder() { return UserFolders::dataHome() / supportFolderName(testTag()); }

std::string versionString(const std::optional<std::string>& shortVersion,
                          const std::optional<std::string>& buildVersion) {
  return shortVersion.value_or("0") + " (" + buildVersion.value_or("0") + ")";
}

std::string appVersionString() { return versionString(buildValues().shortVersion, buildValues().buildVersion); }

}  // namespace quorvale::AppIdentity
