#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <fstream>

#include "QuorvaleKit/windows/DesktopPicture.h"
#include "tests/kit/design/DesignTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using namespace DesktopPictureRules;

TEST(DesktopPicture, ProtectedFoldersHoldForTheRealFile) {
  test::TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home / "Pictures");
  fs::create_directories(home / "Library/Mobile Documents");
  fs::create_directories(home / "Wallpapers");
  fs::create_directories(dir / "elsewhere");
  // A link outside the protected folders that leads into one, and a protected folder that is a link.
  fs::create_directory_symlink(home / "Pictures", home / "Wallpapers" / "into-pictures");
  fs::create_directory_symlink(dir / "elsewhere", home / "Downloads");

  const std::string h = home.string();
  const struct {
    std::string path;
    bool isProtected;
  } cases[] = {
      {h + "/Pictures/Wall.jpg", true},
      {h + "/Library/Mobile Documents/Wall.jpg", true},
      {h + "/Wallpapers/Wall.jpg", false},
      {"/usr/share/backgrounds/Wall.jpg", false},
      {h + "/Wallpapers/../Pictures/Wall.jpg", true},     // `..` back into Pictures
      {h + "//Pictures//Wall.jpg", true},                 // doubled separators
      {h + "/./Documents/./x/../Wall.jpg", true},         // `.` and a `..` inside Documents
      {h + "/Wallpapers/into-pictures/Wall.jpg", true},   // a symlink into Pictures
      {h + "/Downloads/Wall.jpg", true},                  // Downloads is itself a link
      {(dir / "elsewhere" / "Wall.jpg").string(), true},  // the real place of a Downloads file
      {h + "/PicturesOld/Wall.jpg", false},               // a name that only starts the same
      {h + "/Pictures/../Wallpapers/Wall.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isProtected(c.path, home), c.isProtected) << c.path;
  // A home given through a link or with `..` protects the same folders.
  fs::create_directory_symlink(home, dir / "home-link");
  EXPECT_TRUE(isProtected(h + "/Pictures/Wall.jpg", dir / "home-link"));
  EXPECT_TRUE(isProtected(h + "/Pictures/Wall.jpg", dir / "elsewhere" / ".." / "home"));
}

TEST(DesktopPicture, SettingValuesToFiles) {
  EXPECT_EQ(fileFromSetting("file:///usr/share/backgrounds/a%20b.png"), fs::path("/usr/share/backgrounds/a b.png"));
  EXPECT_EQ(fileFromSetting("/usr/share/backgrounds/a.png"), fs::path("/usr/share/backgrounds/a.png"));
  EXPECT_EQ(fileFromSetting("https://example.org/a.png"), std::nullopt);
  EXPECT_EQ(fileFromSetting(""), std::nullopt);
  EXPECT_EQ(fileFromSetting("relative/a.png"), std::nullopt);
}

// A JPEG with an orientation tag saying "turn 90 degrees clockwise to show".
QByteArray jpegWithOrientation(const QImage& image, uint16_t orientation) {
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
  }
  QByteArray exif("Exif\0\0", 6);
  exif += QByteArray("II*\0\x08\0\0\0", 8);           // little-endian TIFF, first IFD at 8
  exif += QByteArray("\x01\0", 2);                    // one entry
  exif += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);  // orientation, SHORT, count 1
  exif += static_cast<char>(orientation & 0xff);
  exif += static_cast<char>(orientation >> 8);
  exif += QByteArray("\0\0", 2);
  exif += QByteArray("\0\0\0\0", 4);  // no next IFD
  const int length = exif.size() + 2;
  QByteArray app1("\xff\xe1", 2);
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xff);
  app1 += exif;
  return jpeg.left(2) + app1 + jpeg.mid(2);
}

TEST(DesktopPicture, ThumbnailIsCappedAndUpright) {
  test::designApplication();
  test::TempDir dir;
  QImage wide(3200, 1000, QImage::Format_RGB32);
  wide.fill(Qt::darkCyan);
  ASSERT_TRUE(wide.save(QString::fromStdString((dir / "wide.png").string())));
  const QImage t = thumbnail(dir / "wide.png");
  EXPECT_EQ(t.size(), QSize(1600, 500));

  QImage landscape(40, 20, QImage::Format_RGB32);
  landscape.fill(Qt::white);
  {
    std::ofstream out(dir / "turned.jpg", std::ios::binary);
    const QByteArray bytes = jpegWithOrientation(landscape, 6);
    out.write(bytes.constData(), bytes.size());
  }
  EXPECT_EQ(thumbnail(dir / "turned.jpg").size(), QSize(20, 40));

  {
    std::ofstream out(dir / "broken.jpg", std::ios::binary);
    out << "not an image";
  }
  EXPECT_TRUE(thumbnail(dir / "broken.jpg").isNull());
  EXPECT_TRUE(thumbnail(dir / "missing.jpg").isNull());

  // The whole road refuses a protected file without reading it, and reads an allowed one.
  const fs::path home = dir / "home";
  fs::create_directories(home / "Pictures");
  fs::copy_file(dir / "wide.png", home / "Pictures" / "wide.png");
  EXPECT_TRUE(makeThumbnail("file://" + (home / "Pictures" / "wide.png").string(), home).isNull());
  EXPECT_EQ(makeThumbnail("file://" + (dir / "wide.png").string(), home).width(), 1600);
  EXPECT_TRUE(makeThumbnail(std::nullopt, home).isNull());
}

TEST(DesktopPicture, OnlyPlainFilesOfASaneSizeAreDecoded) {
  test::designApplication();
  test::TempDir dir;
  QImage small(64, 32, QImage::Format_RGB32);
  small.fill(Qt::darkCyan);
  ASSERT_TRUE(small.save(QString::fromStdString((dir / "small.png").string())));
  // A desktop's own backgrounds are often links; they are followed.
  fs::create_symlink(dir / "small.png", dir / "linked.png");
  EXPECT_EQ(thumbnail(dir / "linked.png").size(), QSize(64, 32));

  // A few kilobytes that claim 9000 x 9000 pixels.
  QImage huge(9000, 9000, QImage::Format_Mono);
  huge.fill(0);
  ASSERT_TRUE(huge.save(QString::fromStdString((dir / "huge.png").string())));
  ASSERT_LT(fs::file_size(dir / "huge.png"), 1'000'000u);
  EXPECT_TRUE(thumbnail(dir / "huge.png").isNull());

  // A FIFO named as the picture never blocks the thread that paints.
  const auto fifo = dir / "picture.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "to-fifo.jpg");
  for (const auto& path : {fifo, dir / "to-fifo.jpg"}) {
    QImage read;
    EXPECT_TRUE(test::returnsDespiteFifo(fifo, [&] { read = thumbnail(path); })) << path;
    EXPECT_TRUE(read.isNull());
  }
  EXPECT_TRUE(thumbnail("/dev/zero").isNull());
}

TEST(DesktopPicture, DawnAndFillFrames) {
  const struct {
    double w, h;
    QRectF expected;
  } cases[] = {
      {600, 400, {(600 - 879.1208791) / 2, -171.4285714, 879.1208791, 571.4285714}},
      {1000, 200, {0, -195, 1000, 650}},
  };
  for (const auto& c : cases) {
    const QRectF f = dawnFrame(c.w, c.h, {2560, 1664});
    EXPECT_NEAR(f.x(), c.expected.x(), 1e-4);
    EXPECT_NEAR(f.y(), c.expected.y(), 1e-4);
    EXPECT_NEAR(f.width(), c.expected.width(), 1e-4);
    EXPECT_NEAR(f.height(), c.expected.height(), 1e-4);
    // The visible band ends at or above the drawing's bottom.
    EXPECT_LE(c.h, f.bottom() + 1e-9);
  }
  // A tall picture shows its top part; a wide one its horizontal middle.
  EXPECT_EQ(fillFrame(400, 300, {400, 600}), QRectF(0, 0, 400, 600));
  EXPECT_EQ(fillFrame(400, 300, {800, 300}), QRectF(-200, 0, 800, 300));
  EXPECT_EQ(flatBlue(), QColor(41, 59, 140));
}

TEST(DesktopPicture, PreferringTheDawnNeverReadsThePicture) {
  test::designApplication();
  DesktopPicture view(true);
  view.resize(300, 200);
  EXPECT_EQ(view.shows(), DesktopPicture::Shows::dawn);
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(DesktopPicture::readCount(), 0);
  // The dawn is drawn, not the flat blue.
  EXPECT_NE(shot.pixelColor(150, 100), DesktopPictureRules::flatBlue());
  // A view that does not prefer it reads once, however often it is drawn.
  DesktopPicture other(false);
  other.resize(300, 200);
  other.grab();
  other.grab();
  EXPECT_EQ(DesktopPicture::readCount(), 1);
}

}  // namespace
}  // namespace quorvale
