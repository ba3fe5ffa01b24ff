#include "QuorvaleKit/windows/DesktopPicture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/QuorvaleDawn.h"
#include "QuorvaleKit/design/linux/GSettingsReader.h"
#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace DesktopPictureRules {

const std::vector<std::string>& protectedFolders() {
  static const std::vector<std::string> folders{"Pictures", "Desktop", "Documents", "Downloads",
                                                "Library/Mobile Documents"};
  return folders;
}

namespace {
// The real location: absolute, normalised, every existing symlink on the way resolved.
fs::path realPath(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
  if (ec) out = fs::absolute(p, ec).lexically_normal();
  return out;
}

bool within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}
}  // namespace

bool isProtected(const fs::path& path, const fs::path& home) {
  const fs::path real = realPath(path);
  const fs::path realHome = realPath(home);
  for (const auto& name : protectedFolders()) {
    // The folder itself may be a symlink too (a Pictures that points elsewhere): both forms count.
    for (const fs::path& folder : {realHome / name, realPath(home / name)})
      if (within(real, folder)) return true;
  }
  return false;
}

std::optional<fs::path> fileFromSetting(const std::string& value) {
  if (value.empty()) return std::nullopt;
  const QString text = QString::fromStdString(value);
  if (text.startsWith(QLatin1Char('/'))) return fs::path(value);
  const QUrl url(text);
  if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
  const QString local = url.toLocalFile();
  if (local.isEmpty()) return std::nullopt;
  return fs::path(local.toStdString());
}

QImage thumbnail(const fs::path& file, int maxPixelSize) {
  // Read on the UI thread: a FIFO or a device named as the picture must not block it. The picture
  // is often a link into the desktop's own backgrounds, which is followed.
  auto opened = openRegularFile(file, LinkPolicy::follow);
  if (!opened) return {};
  QFile device;
  if (!device.open(opened->release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
  QImageReader reader(&device);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {};
  QSize size = reader.size();
  // A small file may claim a huge picture; its header is believed only up to a sane size.
  if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > largestPixelCount) return {};
  // Orientation may swap the sides, which does not change the longer one.
  if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize) {
    size.scale(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (std::max(image.width(), image.height()) > maxPixelSize)
    image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage makeThumbnail(const std::optional<std::string>& setting, const fs::path& home) {
  if (!setting) return {};
  const auto file = fileFromSetting(*setting);
  if (!file || isProtected(*file, home)) return {};
  return thumbnail(*file);
}

QRectF dawnFrame(double w, double h, const QSizeF& artwork) {
  const double r = artwork.height() / std::max(artwork.width(), 1.0);
  const double D = std::max(w * r, h / 0.7);
  const double drawnWidth = D / r;
  return {(w - drawnWidth) / 2, -0.3 * D, drawnWidth, D};
}

QRectF fillFrame(double w, double h, const QSizeF& picture) {
  if (picture.isEmpty()) return {0, 0, w, h};
  const double scale = std::max(w / picture.width(), h / picture.height());
  const double dw = picture.width() * scale, dh = picture.height() * scale;
  return {(w - dw) / 2, 0, dw, dh};
}

QColor flatBlue() { return House::desktopFlat().light(); }

}  // namespace DesktopPictureRules

std::optional<std::string> desktopBackgroundSetting() {
  return GSettingsReader::readString("org.gnome.desktop.background", "picture-uri");
}

namespace {
std::atomic<int> reads{0};
}

const QImage& DesktopPicture::thumbnail() {
  static std::once_flag once;
  static QImage image;
  std::call_once(once, [] {
    ++reads;
    image = DesktopPictureRules::makeThumbnail(desktopBackgroundSetting(), fs::path(QDir::homePath().toStdString()));
  });
  return image;
}

int DesktopPicture::readCount() { return reads.load(); }

DesktopPicture::DesktopPicture(bool prefersDawn, QWidget* parent) : QWidget(parent), prefersDawn_(prefersDawn) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

DesktopPicture::Shows DesktopPicture::shows() const {
  if (!prefersDawn_ && !thumbnail().isNull()) return Shows::desktopPicture;
  return QuorvaleDawn::image() ? Shows::dawn : Shows::flatBlue;
}

void DesktopPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setClipRect(rect());  // nothing outside the view's frame
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double w = width(), h = height();
  switch (shows()) {
    case Shows::desktopPicture: {
      const QImage& image = thumbnail();
      p.drawImage(DesktopPictureRules::fillFrame(w, h, QSizeF(image.size())), image);
      break;
    }
    case Shows::dawn: {
      const DawnImage* dawn = QuorvaleDawn::image();
      dawn->paint(p, DesktopPictureRules::dawnFrame(w, h, dawn->size()));
      break;
    }
    case Shows::flatBlue:
      p.fillRect(rect(), DesktopPictureRules::flatBlue());
      break;
  }
}

}  // namespace quorvale
