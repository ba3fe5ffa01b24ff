#include "QuorvaleUnlock/gallery/Gallery.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale::gallery {

std::vector<GalleryEntry> allGalleryEntries() {
  std::vector<GalleryEntry> entries;
  for (auto&& e : designGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : controlsGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : pagesGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : windowsGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : overlayGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : welcomeGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : menuBarGalleryEntries()) entries.push_back(std::move(e));
  for (auto&& e : settingsGalleryEntries()) entries.push_back(std::move(e));
  return entries;
}

namespace {

// A quiet two-tone wash, so translucent surfaces show what lies behind them.
class Backdrop final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool dark = appearanceOf(this) == Appearance::dark;
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, dark ? srgb(26, 30, 46) : srgb(206, 218, 242));
    g.setColorAt(1, dark ? srgb(46, 34, 56) : srgb(242, 224, 232));
    p.fillRect(rect(), g);
  }
};

}  // namespace

GalleryResult writeGallery(const QString& folder, const std::vector<GalleryEntry>& entries) {
  GalleryResult result;
  QDir().mkpath(folder);
  ManualMotionClock frozen;
  auto& ticker = MotionTicker::shared();
  ticker.setClock(&frozen);
  for (const GalleryEntry& entry : entries) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
      const QString file =
          QDir(folder).filePath(entry.name + (appearance == Appearance::dark ? "-dark.png" : "-light.png"));
      auto backdrop = std::make_unique<Backdrop>();
      backdrop->setAttribute(Qt::WA_DontShowOnScreen);
      setWidgetAppearance(backdrop.get(), appearance);
      backdrop->resize(entry.size);
      QWidget* view = entry.make();
      view->setParent(backdrop.get());
      view->setGeometry(QRect(QPoint(0, 0), entry.size));
      backdrop->show();
      QCoreApplication::processEvents();
      // Frozen frames: every animation at its end.
      ticker.finishAll();
      const QImage image = backdrop->grab().toImage();
      if (!image.isNull() && image.save(file, "PNG"))
        result.written << file;
      else
        result.failed << file;
    }
  }
  ticker.setClock(nullptr);
  return result;
}

Caption::Caption(const QString& text, QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), text_(text), alignment_(alignment) {}

void Caption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(HouseFont::font(11, HouseWeight::medium));
  p.setPen(House::inkSecondary().resolve(appearanceOf(this)));
  p.drawText(rect(), alignment_, text_);
}

}  // namespace quorvale::gallery
