#pragma once
// A backdrop that fills its space with the desktop's background picture (read once per process,
// as a thumbnail of at most 1600 pixels, never from the user's own folders), else the kit's dawn
// artwork, else a flat blue.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvale {

namespace DesktopPictureRules {
inline constexpr int maxPixelSize = 1600;
// A picture whose header claims more pixels than this is not decoded.
inline constexpr long long largestPixelCount = 8192LL * 8192;
// Folders of the home folder a picture is never read from, in order.
const std::vector<std::string>& protectedFolders();
// Whether `path` lies in a protected folder of `home`. Both are compared as real files: made
// absolute, `.`/`..`/`//` normalised and symlinks resolved, so no spelling of the path gets around it.
bool isProtected(const std::filesystem::path& path, const std::filesystem::path& home);
// The local file a background setting names ("file:///…" or a plain absolute path); none else.
std::optional<std::filesystem::path> fileFromSetting(const std::string& value);
// Reads the file as a thumbnail at most `maxPixelSize` on its longer side, its orientation
// applied; null when it cannot be read, is no regular file (never blocking on a FIFO) or claims
// more than largestPixelCount pixels.
QImage thumbnail(const std::filesystem::path& file, int maxPixelSize = DesktopPictureRules::maxPixelSize);
// The whole road: setting -> file -> protected? -> thumbnail. Null at any failure.
QImage makeThumbnail(const std::optional<std::string>& setting, const std::filesystem::path& home);
// Where the dawn artwork of `artwork` size is drawn in a w x h space (y down, so "moved up" is
// a negative y): covers the width and shows the band from 30 % down.
QRectF dawnFrame(double w, double h, const QSizeF& artwork);
// Where a picture is drawn to fill the space, top-aligned and centred across.
QRectF fillFrame(double w, double h, const QSizeF& picture);
// The flat blue of the last fallback.
QColor flatBlue();
}  // namespace DesktopPictureRules

// The desktop's background setting: GSettings org.gnome.desktop.background picture-uri, when the
// schema is installed; other desktops: none.
std::optional<std::string> desktopBackgroundSetting();

class DesktopPicture : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopPicture(bool prefersDawn, QWidget* parent = nullptr);
  bool prefersDawn() const { return prefersDawn_; }

  enum class Shows { desktopPicture, dawn, flatBlue };
  // What the view shows now (reads the picture on the first call when the dawn is not preferred).
  Shows shows() const;

  // The process-wide thumbnail, computed once on first use; null when any step failed.
  static const QImage& thumbnail();
  // How many times the desktop picture was read this process (0 or 1).
  static int readCount();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool prefersDawn_;
};

}  // namespace quorvale
