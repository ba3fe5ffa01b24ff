#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <fstream>
#include <thread>

#include "QuorvaleKit/media/PhotoFolder.h"
#include "QuorvaleKit/media/PhotoSlideshow.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

void writePicture(const fs::path& file, int width = 1000, int height = 500, QColor color = Qt::red) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

TEST(PhotoFolderTest, ListsPicturesInNameOrder) {
  test::TempDir dir;
  for (const char* name : {"b.jpg", "a.png", "10.jpg", "2.jpg", ".hidden.jpg", "C.JPG"}) writePicture(dir / name, 4, 4);
  std::ofstream(dir / "notes.txt") << "x";
  std::ofstream(dir / "README") << "x";
  std::ofstream(dir / "photo.") << "x";
  fs::create_directory(dir / "x.jpg");
  std::vector<std::string> names;
  for (const auto& f : PhotoFolder::scan(dir.path())) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"2.jpg", "10.jpg", "a.png", "b.jpg", "C.JPG"}));
  EXPECT_TRUE(PhotoFolder::scan(dir / "gone").empty());
  EXPECT_FALSE(PhotoFolder::isImageName("vector.svg"));
}

TEST(PhotoFolderTest, KeepsTheFirst500) {
  std::vector<fs::path> listing;
  for (int i = 750; i >= 1; --i) listing.push_back("/pictures/p" + std::to_string(i) + ".jpg");
  const auto files = PhotoFolder::imageFiles(listing, [](const fs::path&) { return true; });
  ASSERT_EQ(files.size(), 500u);
  EXPECT_EQ(files.front().filename(), "p1.jpg");
  EXPECT_EQ(files.back().filename(), "p500.jpg");
}

TEST(PhotoFolderTest, BookmarksAndSizes) {
  test::TempDir dir;
  const auto mark = PhotoFolder::bookmark(dir / "my photos");
  ASSERT_TRUE(mark);
  EXPECT_FALSE(PhotoFolder::resolve(*mark));  // not there yet
  fs::create_directory(dir / "my photos");
  const auto resolved = PhotoFolder::resolve(*mark);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->folder, dir / "my photos");
  EXPECT_FALSE(resolved->scoped);
  EXPECT_FALSE(PhotoFolder::resolve("\x01garbage%%"));
  EXPECT_FALSE(PhotoFolder::bookmark("relative/folder"));

  using S = PhotoFolder::PixelSize;
  EXPECT_EQ(PhotoFolder::thumbnailMaxPixelSize(S{4000, 3000}, 600), 800);
  EXPECT_EQ(PhotoFolder::thumbnailMaxPixelSize(S{300, 200}, 600), 300);
  EXPECT_EQ(PhotoFolder::thumbnailMaxPixelSize(S{20000, 1000}, 600), 4096);
  EXPECT_EQ(PhotoFolder::thumbnailMaxPixelSize(S{40, 30}, 600), 64);
  EXPECT_EQ(PhotoFolder::thumbnailMaxPixelSize(std::nullopt, 5000), 5000);
  EXPECT_EQ(PhotoFolder::thumbnailMaxPixelSize(S{0, 30}, 100), 100);

  writePicture(dir / "wide.png", 1000, 500);
  const auto thumb = PhotoFolder::thumbnail(dir / "wide.png", 300);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 600);
  EXPECT_EQ(thumb->height(), 300);
  std::ofstream(dir / "broken.jpg") << "no picture";
  EXPECT_FALSE(PhotoFolder::thumbnail(dir / "broken.jpg", 300));
}

TEST(PhotoFolderTest, APictureNamedFifoIsNeverWaitedOn) {
  test::TempDir dir;
  writePicture(dir / "real.png", 40, 20);
  fs::create_symlink(dir / "real.png", dir / "linked.png");
  EXPECT_TRUE(PhotoFolder::thumbnail(dir / "linked.png", 100));
  const auto fifo = dir / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<QImage> thumb = QImage(1, 1, QImage::Format_RGB32);
  std::optional<PhotoFolder::PixelSize> size = PhotoFolder::PixelSize{1, 1};
  EXPECT_TRUE(test::returnsDespiteFifo(fifo, [&] {
    size = PhotoFolder::pixelSize(fifo);
    thumb = PhotoFolder::thumbnail(fifo, 100);
  }));
  EXPECT_FALSE(size);
  EXPECT_FALSE(thumb);
}

class PhotoSlideshowTest : public testing::Test {
 protected:
  PhotoSlideshowTest() : activity(std::make_shared<ReportedActivitySource>(), loop), slideshow(loop, activity) {}

  // Runs the loop until the condition holds; listing and decoding finish on the slideshow's worker.
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      loop.runPending();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::optional<std::int64_t> currentID(const std::string& id) {
    const auto f = slideshow.frame(id);
    if (!f || !f->current) return std::nullopt;
    return f->current->id;
  }
  // Runs the loop for a while, so that listings and pictures still on the worker land if anything takes them.
  void letLateResultsLand() {
    for (int i = 0; i < 50; ++i) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool settleNewPhoto(const std::string& id, std::optional<std::int64_t> before) {
    return settle([&] { return currentID(id) && currentID(id) != before; });
  }
  PhotoSlideshow::Folder folder() { return {dir.path().string(), std::nullopt}; }

  test::TempDir dir;
  test::ManualMainLoop loop;
  QuorvaleActivity activity;
  PhotoSlideshow slideshow;
};

TEST_F(PhotoSlideshowTest, NoFolderShowsTheNoFolderFrameAndNoTimer) {
  slideshow.registerSession("v", std::nullopt, 10, 300);
  ASSERT_TRUE(slideshow.frame("v"));
  EXPECT_EQ(*slideshow.frame("v"), PhotoSlideshow::Frame{});
  EXPECT_FALSE(slideshow.nextAdvance("v"));
}

TEST_F(PhotoSlideshowTest, ShowsDisplaySizedPhotosAndKeepsTheLargestSize) {
  writePicture(dir / "a.png");
  writePicture(dir / "b.png");
  slideshow.registerSession("v", folder(), 0, 300);
  EXPECT_EQ(slideshow.minutes("v"), 1);
  EXPECT_FALSE(slideshow.frame("v"));  // loading
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  const auto shown = *slideshow.frame("v");
  EXPECT_EQ(shown.current->image.width(), 600);
  EXPECT_EQ(shown.current->url->parent_path(), dir.path());
  EXPECT_FALSE(shown.previous);
  EXPECT_FALSE(slideshow.canGoBack("v"));
  EXPECT_TRUE(slideshow.canGoForward("v"));
  EXPECT_EQ(slideshow.nextAdvance("v"), loop.now() + 60);

  slideshow.registerSession("v", folder(), 5, 200);
  EXPECT_EQ(slideshow.pixels("v"), 300);
  slideshow.registerSession("v", folder(), 5, 600);
  EXPECT_EQ(slideshow.pixels("v"), 600);
  EXPECT_EQ(slideshow.history("v").size(), 1u);

  // Two pictures alternate.
  std::vector<fs::path> seen;
  for (int i = 0; i < 4; ++i) {
    const auto before = currentID("v");
    slideshow.next("v");
    ASSERT_TRUE(settleNewPhoto("v", before));
    seen.push_back(*slideshow.currentURL("v"));
    EXPECT_EQ(slideshow.frame("v")->previous->id, *before);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]);
}

TEST_F(PhotoSlideshowTest, HistoryKeepsThirtyAndStepsBackAndForth) {
  for (const char* name : {"a.png", "b.png", "c.png"}) writePicture(dir / name, 80, 60);
  slideshow.registerSession("v", folder(), 10, 100);
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  for (int i = 0; i < 39; ++i) {
    const auto before = currentID("v");
    slideshow.next("v");
    ASSERT_TRUE(settleNewPhoto("v", before));
  }
  auto history = slideshow.history("v");
  EXPECT_EQ(history.size(), 30u);
  EXPECT_EQ(slideshow.position("v"), 29);
  EXPECT_TRUE(slideshow.canGoBack("v"));

  auto before = currentID("v");
  slideshow.previous("v");
  ASSERT_TRUE(settleNewPhoto("v", before));
  EXPECT_EQ(slideshow.position("v"), 28);
  EXPECT_EQ(slideshow.currentURL("v"), history[28]);
  before = currentID("v");
  slideshow.next("v");
  ASSERT_TRUE(settleNewPhoto("v", before));
  EXPECT_EQ(slideshow.position("v"), 29);
  EXPECT_EQ(slideshow.history("v"), history);

  // A new pick after going back drops what came after.
  for (int i = 0; i < 2; ++i) {
    before = currentID("v");
    slideshow.previous("v");
    ASSERT_TRUE(settleNewPhoto("v", before));
  }
  before = currentID("v");
  slideshow.next("v");  // back to 28 through the history
  ASSERT_TRUE(settleNewPhoto("v", before));
  slideshow.next("v");
  slideshow.next("v");
  ASSERT_TRUE(settle([&] { return slideshow.history("v").size() == 30u && slideshow.position("v") == 29; }));
}

TEST_F(PhotoSlideshowTest, TimerAdvancesOnlyWhileInUseAndEmptyFolderShowsEmpty) {
  writePicture(dir / "a.png", 80, 60);
  writePicture(dir / "b.png", 80, 60);
  slideshow.registerSession("v", folder(), 1, 100);
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  auto before = currentID("v");
  loop.advance(60);
  ASSERT_TRUE(settleNewPhoto("v", before));

  activity.pause(ActivityPause::locked);
  before = currentID("v");
  loop.advance(60);
  EXPECT_EQ(slideshow.nextAdvance("v"), loop.now() + 60);
  letLateResultsLand();
  EXPECT_EQ(currentID("v"), before);
  activity.resume(ActivityPause::locked);

  fs::remove(dir / "a.png");
  fs::remove(dir / "b.png");
  loop.advance(60);
  ASSERT_TRUE(settle([&] { return slideshow.frame("v") && slideshow.frame("v")->isEmpty; }));
  EXPECT_FALSE(slideshow.frame("v")->current);
}

TEST_F(PhotoSlideshowTest, UndecodablePicturesAreSkipped) {
  std::ofstream(dir / "a.jpg") << "not a picture";
  writePicture(dir / "b.png", 80, 60);
  slideshow.registerSession("v", folder(), 10, 100);
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  EXPECT_EQ(slideshow.currentURL("v"), dir / "b.png");

  slideshow.registerSession("w", PhotoSlideshow::Folder{(dir / "missing").string(), std::nullopt}, 10, 100);
  ASSERT_TRUE(settle([&] { return slideshow.frame("w") && slideshow.frame("w")->isEmpty; }));
}

TEST_F(PhotoSlideshowTest, PauseKeepsThePhotoAndReRegisteringSchedulesWhatIsLeft) {
  writePicture(dir / "a.png", 80, 60);
  slideshow.registerSession("v", folder(), 10, 100);
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  slideshow.pause("v");
  EXPECT_FALSE(slideshow.nextAdvance("v"));
  loop.advance(120);
  slideshow.registerSession("v", folder(), 10, 100);
  EXPECT_EQ(slideshow.nextAdvance("v"), loop.now() + 480);
  EXPECT_EQ(slideshow.nextTolerance("v"), 5);
  slideshow.pause("v");
  loop.advance(15 * 60);
  slideshow.registerSession("v", folder(), 10, 100);
  EXPECT_EQ(slideshow.nextAdvance("v"), loop.now() + 4);
  EXPECT_NEAR(*slideshow.nextTolerance("v"), 0.4, 1e-9);

  slideshow.release("v");
  EXPECT_FALSE(slideshow.frame("v"));
  loop.advance(10);
}

TEST_F(PhotoSlideshowTest, ChangingFolderDropsTheOldFoldersResults) {
  test::TempDir other;
  writePicture(dir / "a.png", 80, 60);
  writePicture(other / "z.png", 80, 60);
  slideshow.registerSession("v", folder(), 10, 100);
  slideshow.registerSession("v", PhotoSlideshow::Folder{other.path().string(), std::nullopt}, 10, 100);
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  letLateResultsLand();
  EXPECT_EQ(slideshow.currentURL("v"), other / "z.png");
  EXPECT_EQ(slideshow.history("v").size(), 1u);
}

// A view released and made again under the same id starts a new session; the old session's listing and
// decoding used to land in it as its own, showing a picture of the old folder and keeping it in the history.
TEST_F(PhotoSlideshowTest, AReleasedSessionsResultsDoNotLandInTheNextOneOfItsId) {
  test::TempDir other;
  writePicture(dir / "a.png", 80, 60);
  writePicture(other / "z.png", 80, 60);
  slideshow.registerSession("v", folder(), 10, 100);
  slideshow.release("v");
  slideshow.registerSession("v", PhotoSlideshow::Folder{other.path().string(), std::nullopt}, 10, 100);
  ASSERT_TRUE(settleNewPhoto("v", std::nullopt));
  letLateResultsLand();
  EXPECT_EQ(slideshow.currentURL("v"), other / "z.png");
  ASSERT_TRUE(slideshow.frame("v"));
  EXPECT_FALSE(slideshow.frame("v")->previous);
  EXPECT_EQ(slideshow.history("v"), std::vector<fs::path>{other / "z.png"});
  EXPECT_FALSE(slideshow.canGoBack("v"));
}

TEST_F(PhotoSlideshowTest, DemoImagesStartOnSuccessiveImages) {
  std::vector<QImage> images;
  for (int i = 0; i < 3; ++i) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(i * 80, 0, 0));
    images.push_back(image);
  }
  slideshow.registerSession("one", std::nullopt, 10, 100);
  slideshow.registerSession("two", std::nullopt, 10, 100);
  slideshow.setDemo(images);
  const auto colour = [&](const std::string& id) { return slideshow.frame(id)->current->image.pixelColor(0, 0).red(); };
  EXPECT_EQ(colour("one"), 0);
  EXPECT_EQ(colour("two"), 80);
  slideshow.registerSession("three", std::nullopt, 10, 100);
  EXPECT_EQ(colour("three"), 160);
  EXPECT_FALSE(slideshow.canGoBack("one"));
  EXPECT_TRUE(slideshow.canGoForward("one"));
  slideshow.previous("one");
  EXPECT_EQ(colour("one"), 160);
  EXPECT_FALSE(slideshow.currentURL("one"));

  slideshow.setDemo(std::vector<QImage>{});
  EXPECT_EQ(*slideshow.frame("one"), PhotoSlideshow::Frame{});
}

}  // namespace
}  // namespace quorvale
