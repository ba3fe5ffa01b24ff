#include "QuorvaleKit/design/HouseShape.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {

QPainterPath capsulePath(const QRectF& rect) {
  QPainterPath path;
  const double r = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, r, r);
  return path;
}

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  if (rect.isEmpty()) return path;
  const double half = std::min(rect.width(), rect.height()) / 2;
  radius = std::max(0.0, radius);
  if (radius <= 0) {
    path.addRect(rect);
    return path;
  }
  if (radius >= half) return capsulePath(rect);
  // The curve starts 1.28 r from the corner and bends in later than a circle would.
  const double a = std::min(radius * 1.28, half);
  const double c = a * 0.36;  // distance of the control points from the corner
  const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  path.moveTo(l + a, t);
  path.lineTo(r - a, t);
  path.cubicTo(r - c, t, r, t + c, r, t + a);
  path.lineTo(r, b - a);
  path.cubicTo(r, b - c, r - c, b, r - a, b);
  path.lineTo(l + a, b);
  path.cubicTo(l + c, b, l, b - c, l, b - a);
  path.lineTo(l, t + a);
  path.cubicTo(l, t + c, l + c, t, l + a, t);
  path.closeSubpath();
  return path;
}

double HouseShape::radiusIn(const QRectF& rect) const {
  const double half = std::min(rect.width(), rect.height()) / 2;
  return kind == Kind::capsule ? half : std::min(cornerRadius, half);
}

QPainterPath HouseShape::path(const QRectF& rect) const {
  return kind == Kind::capsule ? capsulePath(rect) : continuousRoundedRect(rect, cornerRadius);
}

QPainterPath HouseShape::insetPath(const QRectF& rect, double amount) const {
  const QRectF inner = rect.adjusted(amount, amount, -amount, -amount);
  if (kind == Kind::capsule) return capsulePath(inner);
  return continuousRoundedRect(inner, std::max(0.0, cornerRadius - amount));
}

void strokeBorder(QPainter& painter, const HouseShape& shape, const QRectF& rect, const QBrush& brush,
                  double lineWidth) {
  QPen pen(brush, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape.insetPath(rect, lineWidth / 2));
  painter.restore();
}

namespace {

void boxBlurLine(const uchar* in, uchar* out, int n, int stride, int radius) {
  if (radius <= 0) {
    for (int i = 0; i < n; ++i) out[i * stride] = in[i * stride];
    return;
  }
  const int window = 2 * radius + 1;
  int sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? in[i * stride] : 0;
  for (int i = 0; i < n; ++i) {
    out[i * stride] = static_cast<uchar>((sum + window / 2) / window);
    const int add = i + radius + 1;
    const int drop = i - radius;
    if (add < n) sum += in[add * stride];
    if (drop >= 0) sum -= in[drop * stride];
  }
}

int g_renderCount = 0;

// An outline moved so its bounds start at the origin, with what else its shadow depends on.
struct OutlineShadowKey {
  QPainterPath outline;
  double blurRadius = 0;
  QColor colour;
  double devicePixelRatio = 1;
  bool operator==(const OutlineShadowKey&) const = default;
};

// The most recently used shadows first; a small list, as a window draws few distinct ones.
template <class Key>
class ShadowCache {
 public:
  const QImage* find(const Key& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().second;
      }
    }
    return nullptr;
  }
  const QImage* add(const Key& key, const QImage& image) {
    entries_.emplace_front(key, image);
    if (entries_.size() > 48) entries_.pop_back();
    return &entries_.front().second;
  }

 private:
  std::list<std::pair<Key, QImage>> entries_;
};

// `outline` lies at (margin, margin) inside a box of `size` plus the margin on every side.
QImage renderShadow(const QPainterPath& outline, const QSizeF& size, double blurRadius, const QColor& colour,
                    double devicePixelRatio) {
  ++g_renderCount;
  const double margin = shadowMargin(blurRadius);
  const double dpr = std::max(1.0, devicePixelRatio);
  const QSize pixels(static_cast<int>(std::ceil((size.width() + 2 * margin) * dpr)),
                     static_cast<int>(std::ceil((size.height() + 2 * margin) * dpr)));
  QImage alpha(pixels, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    QPainter p(&alpha);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    p.fillPath(outline, House::mask().light());
  }
  blurAlpha(alpha, blurRadius / 2 * dpr);
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
  }
  image.setDevicePixelRatio(dpr);
  return image;
}

}  // namespace

void blurAlpha(QImage& alpha, double sigma) {
  if (sigma <= 0 || alpha.isNull()) return;
  // Box sizes whose three passes approximate the gaussian.
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
  const int w = alpha.width(), h = alpha.height();
  std::vector<uchar> scratch(static_cast<size_t>(std::max(w, h)));
  for (int pass = 0; pass < 3; ++pass) {
    const int radius = ((pass < m) ? lower : upper) / 2;
    for (int y = 0; y < h; ++y) {
      uchar* line = alpha.scanLine(y);
      boxBlurLine(line, scratch.data(), w, 1, radius);
      std::copy_n(scratch.data(), w, line);
    }
    const qsizetype stride = alpha.bytesPerLine();
    std::vector<uchar> column(static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
      uchar* base = alpha.bits() + x;
      for (int y = 0; y < h; ++y) column[static_cast<size_t>(y)] = base[y * stride];
      boxBlurLine(column.data(), scratch.data(), h, 1, radius);
      for (int y = 0; y < h; ++y) base[y * stride] = scratch[static_cast<size_t>(y)];
    }
  }
}

double shadowMargin(double blurRadius) { return std::ceil(std::max(0.0, blurRadius) * 1.5) + 1; }

QImage shadowImage(const ShadowSpec& spec) {
  static ShadowCache<ShadowSpec> cache;
  if (const QImage* cached = cache.find(spec)) return *cached;
  const double margin = shadowMargin(spec.blurRadius);
  const QImage image = renderShadow(spec.shape.path(QRectF(QPointF(margin, margin), spec.size)), spec.size,
                                    spec.blurRadius, spec.colour, spec.devicePixelRatio);
  cache.add(spec, image);
  return image;
}

void drawShadow(QPainter& painter, const HouseShape& shape, const QRectF& shapeRect, double blurRadius,
                const QColor& colour) {
  if (colour.alpha() == 0 || shapeRect.isEmpty()) return;
  const double dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage image = shadowImage({shape, shapeRect.size(), blurRadius, colour, dpr});
  const double margin = shadowMargin(blurRadius);
  painter.drawImage(
      QRectF(shapeRect.topLeft() - QPointF(margin, margin), shapeRect.size() + QSizeF(2 * margin, 2 * margin)), image);
}

void drawShadow(QPainter& painter, const QPainterPath& outline, double blurRadius, const QColor& colour) {
  const QRectF bounds = outline.boundingRect();
  if (colour.alpha() == 0 || bounds.isEmpty()) return;
  static ShadowCache<OutlineShadowKey> cache;
  const double dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const OutlineShadowKey key{outline.translated(-bounds.topLeft()), blurRadius, colour, dpr};
  const double margin = shadowMargin(blurRadius);
  const QImage* image = cache.find(key);
  if (image == nullptr)
    image =
        cache.add(key, renderShadow(key.outline.translated(margin, margin), bounds.size(), blurRadius, colour, dpr));
  painter.drawImage(bounds.topLeft() - QPointF(margin, margin), *image);
}

int shadowRenderCount() { return g_renderCount; }

}  // namespace quorvale
