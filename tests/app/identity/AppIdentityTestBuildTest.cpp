#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleUnlock/app/AppIdentity.h"

namespace quorvale {
namespace {

// Built with the identity of a test build tagged "ui" whose version values were left empty.
TEST(AppIdentity, TestBuildWithoutVersionValues) {
  EXPECT_EQ(AppIdentity::testTag(), std::optional<std::string>("ui"));
  EXPECT_EQ(AppIdentity::appSupportFolder(), UserFolders::dataHome() / "Quorvale Unlock (test-ui)");
  EXPECT_EQ(AppIdentity::appVersionString(), "0 (0)");
  EXPECT_EQ(AppIdentity::buildValues().shortVersion, std::nullopt);
}

}  // namespace
}  // namespace quorvale
