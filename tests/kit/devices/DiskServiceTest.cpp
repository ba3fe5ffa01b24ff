#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>

#include "QuorvaleKit/devices/linux/DiskService.h"
#include "tests/kit/devices/MockService.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const std::string kParameters = R"({
  "drives": {"stick": {"ejectable": false, "canPowerOff": true}, "dvd": {"ejectable": true, "canPowerOff": false},
             "card": {"canPowerOff": true}, "held": {"canPowerOff": true, "busy": true},
             "tray": {"ejectable": true, "busy": true}},
  "blocks": [{"name": "sdb1", "drive": "stick", "mounted": true},
             {"name": "sdb2", "drive": "stick", "mounted": true, "busy": true},
             {"name": "sdb3", "drive": "stick", "mounted": false},
             {"name": "sr0", "drive": "dvd", "mounted": true},
             {"name": "sdc1", "drive": "other", "mounted": true},
             {"name": "sdd1", "drive": "card", "mounted": true},
             {"name": "sdd2", "drive": "card", "mounted": false},
             {"name": "sde1", "drive": "held", "mounted": true},
             {"name": "sr1", "drive": "tray", "mounted": true}]
})";

class DiskServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApplication();
    QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
    QUORVALE_REQUIRE(test::haveDbusMock(), "python3-dbusmock");
    const auto fake = (test::sourceDir() / "tests/kit/devices/fakes/udisks2.py").string();
    mock_ = std::make_unique<test::MockService>(bus_, fake, kParameters, QStringLiteral("org.freedesktop.UDisks2"));
    ASSERT_TRUE(mock_->ok());
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("disk-client")));
  }
  void TearDown() override {
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("disk-client"));
  }
  bool mounted(const QString& name) {
    auto message =
        QDBusMessage::createMethodCall("org.freedesktop.UDisks2", "/org/freedesktop/UDisks2/block_devices/" + name,
                                       "org.freedesktop.DBus.Properties", "Get");
    message.setArguments({QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("MountPoints")});
    const auto reply = connection_->call(message);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const auto value = reply.arguments().value(0).value<QDBusVariant>().variant();
    const auto argument = value.value<QDBusArgument>();
    QList<QByteArray> points;
    argument >> points;
    return !points.isEmpty();
  }

  test::PrivateDBus bus_;
  std::unique_ptr<test::MockService> mock_;
  std::unique_ptr<QDBusConnection> connection_;
};

TEST_F(DiskServiceTest, PlainEjectLeavesTheStickOnWhileAnotherVolumeIsMounted) {
  DiskService service(*connection_);
  EXPECT_TRUE(service.eject("/dev/sdb1", false));
  EXPECT_FALSE(mounted("sdb1"));
  EXPECT_TRUE(mounted("sdb2"));  // a plain eject touches only the volume asked for
  const auto calls = mock_->calls();
  EXPECT_EQ(calls.find(" PowerOff {"), std::string::npos) << calls;
  EXPECT_EQ(calls.find(" Eject {"), std::string::npos) << calls;
}

TEST_F(DiskServiceTest, PlainEjectOfTheLastMountedVolumePowersTheDriveOff) {
  DiskService service(*connection_);
  EXPECT_TRUE(service.eject("/dev/sdd1", false));
  EXPECT_FALSE(mounted("sdd1"));
  const auto calls = mock_->calls();
  EXPECT_NE(calls.find(" PowerOff {"), std::string::npos) << calls;
}

TEST_F(DiskServiceTest, ADriveThatRefusesFails) {
  DiskService service(*connection_);
  for (const char* device : {"/dev/sde1", "/dev/sr1"}) {
    SCOPED_TRACE(device);
    EXPECT_FALSE(service.eject(device, false));
  }
  EXPECT_FALSE(mounted("sde1"));
  EXPECT_FALSE(mounted("sr1"));
  const auto calls = mock_->calls();
  EXPECT_NE(calls.find(" PowerOff {"), std::string::npos) << calls;
  EXPECT_NE(calls.find(" Eject {"), std::string::npos) << calls;
}

TEST_F(DiskServiceTest, ABusyVolumeRefusesAPlainEjectAndTheDriveStays) {
  DiskService service(*connection_);
  EXPECT_FALSE(service.eject("/dev/sdb2", false));
  EXPECT_TRUE(mounted("sdb2"));
  EXPECT_EQ(mock_->calls().find(" PowerOff {"), std::string::npos);
}

TEST_F(DiskServiceTest, ForcedEjectUnmountsEveryVolumeOfTheDrive) {
  DiskService service(*connection_);
  EXPECT_TRUE(service.eject("/dev/sdb1", true));
  EXPECT_FALSE(mounted("sdb1"));
  EXPECT_FALSE(mounted("sdb2"));
  EXPECT_TRUE(mounted("sdc1"));  // another drive's volume stays
  EXPECT_NE(mock_->calls().find(" PowerOff {"), std::string::npos);
}

TEST_F(DiskServiceTest, OpticalMediaIsEjectedAndUnknownDevicesFail) {
  DiskService service(*connection_);
  EXPECT_TRUE(service.eject("/dev/sr0", false));
  EXPECT_NE(mock_->calls().find(" Eject {"), std::string::npos);
  EXPECT_FALSE(service.eject("/dev/nope1", false));
  // Already unmounted is what was asked for.
  EXPECT_TRUE(service.eject("/dev/sdb3", false));
}

}  // namespace
}  // namespace quorvale
