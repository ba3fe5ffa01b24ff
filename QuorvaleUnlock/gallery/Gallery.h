#pragma once
// The screenshot gallery: every house view and surface, written as PNGs in the light and the
// dark appearance. Each area adds its views through one function in `allGalleryEntries()`.

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace quorvale::gallery {

// Space around a gallery sheet's views.
inline constexpr int margin = 24;

// The small grey label that names a view on a gallery sheet.
class Caption final : public QWidget {
 public:
  Caption(const QString& text, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  Qt::Alignment alignment_;
};

struct GalleryEntry {
  QString name;                    // file name stem: "<name>-light.png", "<name>-dark.png"
  QSize size;                      // the picture's size in logical pixels
  std::function<QWidget*()> make;  // a new widget showing the view; the gallery owns it
};

// The registration list: every area's entries, in order.
std::vector<GalleryEntry> allGalleryEntries();
// The design system's own views and surfaces.
std::vector<GalleryEntry> designGalleryEntries();
// The design system's controls in their states.
std::vector<GalleryEntry> controlsGalleryEntries();
// The column and inspector pages.
std::vector<GalleryEntry> pagesGalleryEntries();
// The house windows: settings chrome, welcome window, settings guide, desktop picture.
std::vector<GalleryEntry> windowsGalleryEntries();
// The lock-screen island and its eye glyph.
std::vector<GalleryEntry> overlayGalleryEntries();
// The set-up window's pages and the enrolment ring.
std::vector<GalleryEntry> welcomeGalleryEntries();
// The top-panel icon and its panel window.
std::vector<GalleryEntry> menuBarGalleryEntries();
// The application's settings window: every page, the sidebar's states and the notices sheet.
std::vector<GalleryEntry> settingsGalleryEntries();

struct GalleryResult {
  QStringList written;
  QStringList failed;
};
// Renders every entry in both appearances on the gallery backdrop into `folder`. Needs a
// QApplication; freezes the motion clock while it runs.
GalleryResult writeGallery(const QString& folder, const std::vector<GalleryEntry>& entries);

}  // namespace quorvale::gallery
