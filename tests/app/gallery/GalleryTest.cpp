#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "QuorvaleUnlock/gallery/Gallery.h"
#include "tests/support/TestSupport.h"

using namespace quorvale;

TEST(Gallery, WritesEveryViewInBothAppearancesAtItsSize) {
  test::TempDir dir;
  const auto out = dir / "shots";
  test::ChildProcess gallery({QUORVALE_GALLERY, out.string()});
  const auto status = gallery.wait(120);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(*status, 0);
  const auto entries = gallery::allGalleryEntries();
  ASSERT_FALSE(entries.empty());
  QSet<QString> names;
  for (const auto& entry : entries) {
    EXPECT_FALSE(names.contains(entry.name)) << "two entries named " << entry.name.toStdString();
    names.insert(entry.name);
    for (const char* appearance : {"light", "dark"}) {
      const auto file = out / (entry.name.toStdString() + "-" + appearance + ".png");
      SCOPED_TRACE(file.string());
      QImage image;
      ASSERT_TRUE(image.load(QString::fromStdString(file.string()), "PNG"));
      EXPECT_EQ(image.size(), entry.size);
    }
  }
}

TEST(Gallery, RefusesToRunWithoutAFolder) {
  test::ChildProcess gallery({QUORVALE_GALLERY});
  const auto status = gallery.wait(60);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 2);
}
