#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "QuorvaleKit/media/NowPlayingMonitor.h"
#include "QuorvaleKit/media/NowPlayingRecords.h"
#include "QuorvaleKit/media/linux/NowPlayingDesktop.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// Desktop entries and icons in temporary XDG data folders.
class NowPlayingDesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (home / "").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (system / "").c_str(), 1);
    fs::create_directories(home / "applications");
    fs::create_directories(system / "applications");
    std::ofstream(home / "applications" / "org.example.player.desktop")
        << "[Desktop Entry]\nType=Application\nName=Example Player\nIcon=example-icon\nExec=true\n";
    std::ofstream(system / "applications" / "org.example.absolute.desktop")
        << "[Desktop Entry]\nType=Application\nName=Absolute\nIcon=" << (system / "abs.png").string() << "\n";
    std::ofstream(system / "applications" / "org.example.noicon.desktop") << "[Desktop Entry]\nName=No Icon\n";
    fs::create_directories(system / "icons/hicolor/64x64/apps");
    picture(system / "icons/hicolor/64x64/apps/example-icon.png", 64, Qt::red);
    picture(system / "abs.png", 32, Qt::blue);
  }
  static void picture(const fs::path& file, int size, QColor color) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
  }
  test::TempDir home;
  test::TempDir system;
};

TEST_F(NowPlayingDesktopTest, NamesAndIconsFromDesktopEntries) {
  EXPECT_EQ(desktopAppName("org.example.player"), "Example Player");
  EXPECT_FALSE(desktopAppName("org.example.missing"));
  EXPECT_FALSE(desktopAppName("../applications/org.example.player"));

  const auto themed = NowPlayingDesktop::appIcon("org.example.player");
  ASSERT_TRUE(themed);
  EXPECT_EQ(themed->width(), 64);
  EXPECT_EQ(themed->pixelColor(0, 0), QColor(Qt::red));
  const auto absolute = NowPlayingDesktop::appIcon("org.example.absolute");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_FALSE(NowPlayingDesktop::appIcon("org.example.noicon"));
  EXPECT_FALSE(NowPlayingDesktop::appIcon("org.example.missing"));
  EXPECT_FALSE(NowPlayingDesktop::activate("org.example.missing"));
}

TEST_F(NowPlayingDesktopTest, IconsAreDecodedAtAnIconsSizeAndOnlyFromPlainFiles) {
  // Any desktop file may name any path as its icon.
  const auto entry = [&](const std::string& id, const fs::path& icon) {
    std::ofstream(home / "applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << id << "\nIcon=" << icon.string() << "\n";
  };
  picture(system / "big.png", 2048, Qt::green);
  entry("org.example.big", system / "big.png");
  QImage huge(9000, 9000, QImage::Format_Mono);
  huge.fill(0);
  ASSERT_TRUE(huge.save(QString::fromStdString((system / "huge.png").string())));
  entry("org.example.huge", system / "huge.png");
  const auto fifo = system / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  entry("org.example.pipe", fifo);

  const auto big = NowPlayingDesktop::appIcon("org.example.big");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), QSize(512, 512));
  EXPECT_FALSE(NowPlayingDesktop::appIcon("org.example.huge"));
  std::optional<QImage> piped = QImage(1, 1, QImage::Format_RGB32);
  EXPECT_TRUE(test::returnsDespiteFifo(fifo, [&] { piped = NowPlayingDesktop::appIcon("org.example.pipe"); }));
  EXPECT_FALSE(piped);
}

TEST_F(NowPlayingDesktopTest, MonitorAsksForAnIconOnceAndAgainWhenThereWasNone) {
  test::ManualMainLoop loop;
  QuorvaleActivity activity(std::make_shared<ReportedActivitySource>(), loop);
  int asked = 0;
  NowPlayingMonitor::Platform platform;
  platform.appIcon = [&](const std::string& id) {
    ++asked;
    return NowPlayingDesktop::appIcon(id);
  };
  NowPlayingMonitor monitor(loop, activity, platform);
  NowPlayingSource source;
  source.title = "T";
  source.appID = "org.example.player";
  ASSERT_TRUE(monitor.icon(source));
  ASSERT_TRUE(monitor.icon(source));
  EXPECT_EQ(asked, 1);
  source.appID = "org.example.missing";
  EXPECT_FALSE(monitor.icon(source));
  EXPECT_FALSE(monitor.icon(source));
  EXPECT_EQ(asked, 3);
  source.appID.reset();
  EXPECT_FALSE(monitor.icon(source));
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace quorvale
