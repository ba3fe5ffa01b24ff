// quorvale-gallery DIR: writes a PNG of every house view, light and dark, for review.

#include <QApplication>
#include <cstdio>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

int main(int argc, char** argv) {
  // Always offscreen: the pictures must not depend on a display or its scale.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication app(argc, argv);
  // The views' appearance and motion ticker; they go before the application.
  quorvale::KitContext kit;
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2 || args[1].startsWith('-')) {
    std::fprintf(stderr, "usage: quorvale-gallery DIR\n");
    return 2;
  }
  if (!quorvale::HouseFont::ensureLoaded())
    std::fprintf(stderr, "quorvale-gallery: Inter is not installed (fonts-inter); using the fallback face\n");
  QApplication::setFont(quorvale::HouseFont::font(13));
  const auto result = quorvale::gallery::writeGallery(args[1], quorvale::gallery::allGalleryEntries());
  for (const QString& file : result.written) std::printf("%s\n", qPrintable(file));
  for (const QString& file : result.failed)
    std::fprintf(stderr, "quorvale-gallery: could not write %s\n", qPrintable(file));
  return result.failed.isEmpty() ? 0 : 1;
}
