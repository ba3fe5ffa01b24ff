#include "QuorvaleKit/design/QuorvaleDawn.h"

#include <QPainter>
#include <QSvgRenderer>
#include <mutex>

namespace quorvale {

std::unique_ptr<DawnImage> DawnImage::fromDocument(const QByteArray& svg) {
  auto renderer = std::make_unique<QSvgRenderer>(svg);
  if (!renderer->isValid()) return nullptr;
  const QSizeF size = renderer->viewBoxF().size();
  if (size.isEmpty()) return nullptr;
  std::unique_ptr<DawnImage> image(new DawnImage());
  image->renderer_ = std::move(renderer);
  image->size_ = size;
  return image;
}

DawnImage::~DawnImage() = default;

void DawnImage::paint(QPainter& painter, const QRectF& target) const { renderer_->render(&painter, target); }

QImage DawnImage::render(const QSize& pixels) const {
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p, QRectF(QPointF(0, 0), QSizeF(pixels)));
  return out;
}

namespace QuorvaleDawn {

QByteArray document() {
  // Sky from night blue to a warm horizon, a low sun, haze, and three ridges of hills.
  return QByteArrayLiteral(
      R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="2560" height="1664" viewBox="0 0 2560 1664">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1d2a5c"/>
      <stop offset="0.38" stop-color="#4a5a9c"/>
      <stop offset="0.62" stop-color="#c98aa3"/>
      <stop offset="0.80" stop-color="#f4b38a"/>
      <stop offset="1" stop-color="#ffd9a8"/>
    </linearGradient>
    <radialGradient id="sun" cx="1620" cy="1130" r="620" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#fff4d6" stop-opacity="1"/>
      <stop offset="0.12" stop-color="#ffe1a6" stop-opacity="0.95"/>
      <stop offset="0.45" stop-color="#ffb98a" stop-opacity="0.35"/>
      <stop offset="1" stop-color="#ff9f80" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="far" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#8c79a8"/>
      <stop offset="1" stop-color="#b48ea6"/>
    </linearGradient>
    <linearGradient id="mid" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#5b4f86"/>
      <stop offset="1" stop-color="#6f5a8a"/>
    </linearGradient>
    <linearGradient id="near" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2e2a55"/>
      <stop offset="1" stop-color="#1c1a38"/>
    </linearGradient>
    <linearGradient id="haze" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffe3c4" stop-opacity="0"/>
      <stop offset="1" stop-color="#ffe3c4" stop-opacity="0.55"/>
    </linearGradient>
  </defs>
  <rect width="2560" height="1664" fill="url(#sky)"/>
  <rect width="2560" height="1664" fill="url(#sun)"/>
  <circle cx="1620" cy="1130" r="92" fill="#fff6e0"/>
  <g fill="#ffffff" opacity="0.16">
    <ellipse cx="640" cy="520" rx="420" ry="38"/>
    <ellipse cx="900" cy="600" rx="300" ry="26"/>
    <ellipse cx="1980" cy="430" rx="360" ry="30"/>
    <ellipse cx="2240" cy="500" rx="240" ry="22"/>
  </g>
  <rect y="900" width="2560" height="340" fill="url(#haze)"/>
  <path d="M0 1120 C 260 1040 480 1010 760 1060 C 1040 1110 1240 1020 1520 1040 C 1820 1062 2060 1000 2300 1030 C 2420 1046 2500 1070 2560 1084 L 2560 1664 L 0 1664 Z" fill="url(#far)"/>
  <path d="M0 1260 C 300 1170 560 1200 820 1240 C 1100 1284 1340 1190 1640 1210 C 1940 1230 2200 1160 2560 1210 L 2560 1664 L 0 1664 Z" fill="url(#mid)"/>
  <path d="M0 1420 C 340 1340 640 1380 980 1410 C 1300 1440 1560 1360 1900 1380 C 2180 1396 2380 1440 2560 1420 L 2560 1664 L 0 1664 Z" fill="url(#near)"/>
</svg>
)SVG");
}

const DawnImage* image() {
  static std::once_flag once;
  static std::unique_ptr<DawnImage> shared;
  std::call_once(once, [] { shared = DawnImage::fromDocument(document()); });
  return shared.get();
}

}  // namespace QuorvaleDawn
}  // namespace quorvale
