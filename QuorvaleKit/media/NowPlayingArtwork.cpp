// The monitor's artwork: images the bridge sends, kept in bounded caches, the previous image held
// while a new one is on its way; application icons; the tint drawn from artwork.

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/media/NowPlayingMonitor.h"

namespace quorvale {

namespace {
// A small file may claim a huge picture: the size its header gives is checked before any decoding,
// and the picture is decoded no larger than artwork is ever shown.
std::optional<QImage> decodeImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() ||
      static_cast<qint64>(size.width()) * size.height() > NowPlayingMonitor::kArtworkLargestPixelCount)
    return std::nullopt;
  const int edge = NowPlayingMonitor::kArtworkEdge;
  if (std::max(size.width(), size.height()) > edge) reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // A format that cannot decode at a smaller size is made smaller at once.
  if (std::max(image.width(), image.height()) > edge)
    image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

void moveToEnd(std::vector<std::string>& order, const std::string& key) {
  std::erase(order, key);
  order.push_back(key);
}
}  // namespace

void NowPlayingMonitor::decode(std::function<std::function<void()>()> job) {
  worker_->post([job = std::move(job), land = guard_.posted(loop_, [](const std::function<void()>& then) {
    if (then) then();
  })] { land(job()); });
}

void NowPlayingMonitor::receiveArtwork(const std::string& base64, const std::string& key) {
  decode([this, base64, key]() -> std::function<void()> {
    // Strict: a character outside the alphabet, a line break included, drops the record.
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return nullptr;
    auto image = decodeImage(*decoded);
    if (!image) return nullptr;
    return [this, bytes = *decoded, key, image = std::move(*image)] { keepArtworkData(bytes, key, image); };
  });
}

void NowPlayingMonitor::keepArtworkData(const QByteArray& bytes, const std::string& key, const QImage& image) {
  artworkData_[key] = bytes;
  moveToEnd(artworkDataOrder_, key);
  while (artworkDataOrder_.size() > kArtworkFiles) {
    artworkData_.erase(artworkDataOrder_.front());
    artworkDataOrder_.erase(artworkDataOrder_.begin());
  }
  showArtwork(image, key);
}

void NowPlayingMonitor::showArtwork(const QImage& image, const std::string& key) {
  artworks_[key] = image;
  service_.tellAgain();
  moveToEnd(artworkOrder_, key);
  while (artworkOrder_.size() > kArtworkImages) {
    artworks_.erase(artworkOrder_.front());
    artworkOrder_.erase(artworkOrder_.begin());
    service_.tellAgain();
  }
}

void NowPlayingMonitor::restoreArtwork(const std::string& key) {
  if (artworks_.contains(key)) return;
  const auto data = artworkData_.find(key);
  if (data == artworkData_.end()) return;
  if (!restoringArtwork_.insert(key).second) return;
  decode([this, bytes = data->second, key]() -> std::function<void()> {
    return [this, key, image = decodeImage(bytes)] {
      restoringArtwork_.erase(key);
      if (image) showArtwork(*image, key);
    };
  });
}

void NowPlayingMonitor::syncArtwork(const std::vector<NowPlayingSource>& sources, TimePoint now) {
  std::set<std::string> wanted;
  for (const auto& source : sources) {
    if (source.artworkKey) wanted.insert(*source.artworkKey);
  }
  std::erase_if(awaitedArtwork_, [&](const auto& entry) { return !wanted.contains(entry.first); });
  for (const auto& key : wanted) {
    if (artworks_.contains(key) || awaitedArtwork_.contains(key)) continue;
    awaitedArtwork_[key] = now;
    restoreArtwork(key);
    // When the wait is over, the views ask again and stop showing the previous image.
    loop_.schedule(now + kArtworkWait + 0.05, 0.05, guard_.guarded([this, key] {
      if (artworks_.contains(key)) return;
      if (awaitedArtwork_.contains(key)) service_.tellAgain();
    }));
  }
}

std::optional<QImage> NowPlayingMonitor::artwork(const NowPlayingSource& source) {
  if (!source.artworkKey) return std::nullopt;
  const auto& key = *source.artworkKey;
  if (const auto it = artworks_.find(key); it != artworks_.end()) {
    shownArtwork_[source.id()] = it->second;
    return it->second;
  }
  restoreArtwork(key);
  const auto awaited = awaitedArtwork_.find(key);
  if (awaited != awaitedArtwork_.end() && loop_.now() - awaited->second < kArtworkWait) {
    if (const auto shown = shownArtwork_.find(source.id()); shown != shownArtwork_.end()) return shown->second;
  }
  return std::nullopt;
}

std::optional<QImage> NowPlayingMonitor::icon(const NowPlayingSource& source) {
  if (!source.appID) return std::nullopt;
  if (const auto it = icons_.find(*source.appID); it != icons_.end()) return it->second;
  if (!platform_.appIcon) return std::nullopt;
  auto found = platform_.appIcon(*source.appID);
  if (found) icons_[*source.appID] = *found;
  return found;
}

std::optional<QColor> ArtworkTint::color(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  const QImage small = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                           .scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sumR = 0, sumG = 0, sumB = 0, sumW = 0;
  for (int y = 0; y < small.height(); ++y) {
    const uchar* row = small.constScanLine(y);
    for (int x = 0; x < small.width(); ++x) {
      const uchar* p = row + x * 4;
      const double a = p[3] / 255.0;
      if (a <= 0.05) continue;
      const double r = (p[0] / 255.0) / a;
      const double g = (p[1] / 255.0) / a;
      const double b = (p[2] / 255.0) / a;
      const double mx = std::max({r, g, b});
      const double mn = std::min({r, g, b});
      const double w = (0.2 * mx + 2 * (mx - mn) + 0.08) * a;
      sumR += r * w;
      sumG += g * w;
      sumB += b * w;
      sumW += w;
    }
  }
  if (!(sumW > 0)) return std::nullopt;
  return QColor::fromRgbF(static_cast<float>(std::min(sumR / sumW, 1.0)),
                          static_cast<float>(std::min(sumG / sumW, 1.0)),
                          static_cast<float>(std::min(sumB / sumW, 1.0)), 1.0f);
}

std::optional<QColor> ArtworkTint::adjusted(const QColor& color, bool bright) {
  if (!color.isValid()) return std::nullopt;
  const QColor rgb = color.toRgb();
  float hue = 0, saturation = 0, value = 0, alpha = 0;
  rgb.getHsvF(&hue, &saturation, &value, &alpha);
  if (saturation < 0.18f || value < 0.12f) return std::nullopt;
  saturation = std::clamp(saturation, 0.45f, 0.8f);
  value = bright ? std::clamp(value, 0.82f, 0.95f) : std::clamp(value, 0.5f, 0.72f);
  return QColor::fromHsvF(std::max(hue, 0.0f), saturation, value, 1.0f);
}

}  // namespace quorvale
