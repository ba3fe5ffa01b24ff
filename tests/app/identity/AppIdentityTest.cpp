#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleUnlock/app/AppIdentity.h"

namespace quorvale {
namespace {

using namespace AppIdentity;

TEST(AppIdentity, SupportFolderAndVersionRules) {
  EXPECT_EQ(supportFolderName(std::nullopt), "Quorvale Unlock");
  EXPECT_EQ(supportFolderName("ui"), "Quorvale Unlock (test-ui)");
  EXPECT_EQ(versionString("2.1", "57"), "2.1 (57)");
  EXPECT_EQ(versionString(std::nullopt, std::nullopt), "0 (0)");
  EXPECT_EQ(versionString("2.1", std::nullopt), "2.1 (0)");
}

TEST(AppIdentity, ValuesComeFromTheBuild) {
  // The build configures them from the project; the test sees the same configuration.
  EXPECT_EQ(buildValues().shortVersion, std::optional<std::string>(QUORVALE_EXPECTED_VERSION));
  EXPECT_EQ(buildValues().buildVersion, std::optional<std::string>(QUORVALE_EXPECTED_BUILD));
  const std::string tag = QUORVALE_EXPECTED_TAG;
  EXPECT_EQ(testTag(), tag.empty() ? std::nullopt : std::optional<std::string>(tag));
  EXPECT_EQ(appVersionString(), std::string(QUORVALE_EXPECTED_VERSION) + " (" + QUORVALE_EXPECTED_BUILD + ")");
  EXPECT_EQ(appSupportFolder(), UserFolders::dataHome() / supportFolderName(testTag()));
  EXPECT_EQ(&testTag(), &testTag()) << "computed once";
}

}  // namespace
}  // namespace quorvale
