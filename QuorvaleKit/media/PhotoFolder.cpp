#include "QuorvaleKit/media/PhotoFolder.h"

#include <QFile>
#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/TextUnits.h"

namespace quorvale::PhotoFolder {

namespace {
namespace fs = std::filesystem;

const std::set<std::string>& imageSuffixes() {
  static const std::set<std::string> suffixes = [] {
    std::set<std::string> s;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) s.insert(format.toLower().toStdString());
    // Vector pictures, icon bundles and documents are no photos.
    for (const char* other : {"svg", "svgz", "pdf", "icns", "ico", "cur"}) s.erase(other);
    return s;
  }();
  return suffixes;
}

}  // namespace

std::optional<std::string> bookmark(const fs::path& folder) {
  if (!folder.is_absolute()) return std::nullopt;
  return QUrl::fromLocalFile(QString::fromStdString(folder.lexically_normal().string())).toEncoded().toStdString();
}

std::optional<Resolution> resolve(const std::string& bookmark) {
  const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(bookmark), QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
  const fs::path folder = url.toLocalFile().toStdString();
  std::error_code error;
  if (!folder.is_absolute() || !fs::is_directory(folder, error)) return std::nullopt;
  return Resolution{folder, false};
}

bool isImageName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return false;
  return imageSuffixes().contains(textunits::asciiLower(name.substr(dot + 1)));
}

bool namesAscending(const std::string& a, const std::string& b) { return textunits::standardCompare(a, b) < 0; }

std::vector<fs::path> imageFiles(std::vector<fs::path> listing, const std::function<bool(const fs::path&)>& test) {
  std::stable_sort(listing.begin(), listing.end(), [](const fs::path& a, const fs::path& b) {
    return namesAscending(a.filename().string(), b.filename().string());
  });
  std::vector<fs::path> result;
  for (const auto& file : listing) {
    if (!isImageName(file.filename().string()) || !test(file)) continue;
    result.push_back(file);
    if (result.size() == limit) break;
  }
  return result;
}

std::vector<fs::path> imageFiles(std::vector<fs::path> listing) {
  return imageFiles(std::move(listing), [](const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
  });
}

std::vector<fs::path> scan(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return {};
  std::vector<fs::path> listing;
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    if (!name.empty() && name.front() == '.') continue;
    listing.push_back(entry.path());
  }
  return imageFiles(std::move(listing));
}

namespace {
// The picture opened for reading when it is a regular file (a FIFO in the folder never blocks).
std::unique_ptr<QFile> openPicture(const fs::path& file) {
  auto opened = openRegularFile(file, LinkPolicy::follow);
  if (!opened) return nullptr;
  auto device = std::make_unique<QFile>();
  if (!device->open(opened->release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return nullptr;
  return device;
}
}  // namespace

std::optional<PixelSize> pixelSize(const fs::path& file) {
  const auto device = openPicture(file);
  if (!device) return std::nullopt;
  QImageReader reader(device.get());
  const QSize size = reader.size();
  if (!size.isValid()) return std::nullopt;
  return PixelSize{static_cast<double>(size.width()), static_cast<double>(size.height())};
}

long long thumbnailMaxPixelSize(std::optional<PixelSize> size, double pixels) {
  double v = pixels;
  if (size && std::min(size->width, size->height) > 0) {
    const double longSide = std::max(size->width, size->height);
    const double shortSide = std::min(size->width, size->height);
    v = std::min(4096.0, std::min(longSide, pixels * longSide / shortSide));
  }
  // A size that is no number or out of range is taken as the largest thumbnail there is.
  if (!std::isfinite(v) || v > 4096.0 * 16) v = std::isnan(v) ? 64 : 4096.0 * 16;
  return std::max<long long>(std::llround(v), 64);
}

std::optional<QImage> thumbnail(const fs::path& file, double pixels) {
  const auto device = openPicture(file);
  if (!device) return std::nullopt;
  QImageReader reader(device.get());
  reader.setAutoTransform(true);
  const QSize raw = reader.size();
  // A small file may claim a huge picture: what its header claims is checked before decoding.
  if (!raw.isValid() || static_cast<qint64>(raw.width()) * raw.height() > largestPixelCount) return std::nullopt;
  std::optional<PixelSize> size;
  if (raw.isValid()) size = PixelSize{static_cast<double>(raw.width()), static_cast<double>(raw.height())};
  const long long longest = thumbnailMaxPixelSize(size, pixels);
  if (raw.isValid() && std::max(raw.width(), raw.height()) > longest) {
    reader.setScaledSize(raw.scaled(static_cast<int>(longest), static_cast<int>(longest), Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace quorvale::PhotoFolder
