#pragma once
// The kit's dawn artwork, drawn behind the house windows when no desktop picture is shown.
// A built-in SVG document of 2560 x 1664, read once on first use and shared.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <memory>

class QPainter;
class QSvgRenderer;

namespace quorvale {

class DawnImage {
 public:
  // Reads an SVG document; nullptr when it is not a drawable document.
  static std::unique_ptr<DawnImage> fromDocument(const QByteArray& svg);
  ~DawnImage();

  QSizeF size() const { return size_; }
  void paint(QPainter& painter, const QRectF& target) const;
  QImage render(const QSize& pixels) const;

 private:
  DawnImage() = default;
  std::unique_ptr<QSvgRenderer> renderer_;
  QSizeF size_;
};

namespace QuorvaleDawn {
QByteArray document();
// The shared artwork; nullptr if the built-in document could not be read. Main thread only.
const DawnImage* image();
}  // namespace QuorvaleDawn

}  // namespace quorvale
