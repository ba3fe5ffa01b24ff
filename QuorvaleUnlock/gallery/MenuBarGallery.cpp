// The top-panel presence: the item's icon on a strip of panel at every tray size, and the
// panel window dropped under it with sample content.

#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/windows/MenuBarIcon.h"
#include "QuorvaleKit/windows/MenuBarPanelWindow.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

namespace quorvale::gallery {
namespace {

// A strip of top panel in the widget's appearance with the item's icon at the given sizes.
class PanelStrip : public QWidget {
 public:
  PanelStrip(QString symbol, std::vector<int> sizes) : symbol_(std::move(symbol)), sizes_(std::move(sizes)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const Appearance appearance = appearanceOf(this);
    QPainter p(this);
    p.fillRect(rect(), appearance == Appearance::dark ? srgb(28, 28, 30) : srgb(236, 236, 238));
    double x = 12;
    for (const int size : sizes_) {
      const QImage icon = menuBarSymbolImage(symbol_, size, appearance);
      p.drawImage(QPointF(x, (height() - size) / 2.0), icon);
      x += size + 14;
    }
  }

 private:
  QString symbol_;
  std::vector<int> sizes_;
};

// The panel's sample text, in the house inks of the picture's appearance.
class PanelText : public QWidget {
 public:
  PanelText(QString title, QString line) : title_(std::move(title)), line_(std::move(line)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const Appearance appearance = appearanceOf(this);
    QPainter p(this);
    QFont font = p.font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(House::ink().resolve(appearance));
    p.drawText(QRectF(0, 0, width(), 22), Qt::AlignLeft | Qt::AlignVCenter, title_);
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(House::inkSecondary().resolve(appearance));
    p.drawText(QRectF(0, 26, width(), 20), Qt::AlignLeft | Qt::AlignVCenter, line_);
  }

 private:
  QString title_;
  QString line_;
};

QWidget* makeIconStrip() {
  auto* holder = new QWidget();
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const std::vector<int> sizes(std::begin(kMenuBarIconSizes), std::end(kMenuBarIconSizes));
  for (const char* symbol : {"lock.open", "gearshape", "eye"}) {
    auto* strip = new PanelStrip(QLatin1String(symbol), sizes);
    strip->setFixedHeight(72);
    column->addWidget(strip);
  }
  return holder;
}

QWidget* makePanel() {
  auto* holder = new QWidget();
  auto* strip = new PanelStrip(QStringLiteral("lock.open"), {22});
  strip->setParent(holder);
  strip->setGeometry(0, 0, 400, 28);

  // The window keeps room around the card for its shadow: the room an icon's panelRoom names.
  constexpr int room = 24;
  auto* panel = new MenuBarPanelWindow(QSize(300 + 2 * room, 170 + 2 * room));
  panel->setParent(holder);
  panel->setWindowFlags(Qt::Widget);  // drawn inside the picture rather than as its own window
  panel->setGeometry(4 - room, 34 - room / 2, 300 + 2 * room, 170 + 2 * room);
  auto* surface = new SurfaceView(SurfaceView::Kind::glass, HouseShape::rounded(16), panel);
  surface->setSurfaceMargins(QMarginsF(room, room, room, room));
  surface->setGeometry(0, 0, 300 + 2 * room, 170 + 2 * room);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(room + 20, room + 18, room + 20, room + 18);
  column->setSpacing(8);
  auto* text = new PanelText(QStringLiteral("Quorvale Clock"), QStringLiteral("Oslo 21:40 · Tokyo 05:40"));
  text->setFixedHeight(48);
  column->addWidget(text);
  column->addStretch(1);
  column->addWidget(new HouseButton(QStringLiteral("Hide Icon"), HouseButtonStyle::secondary()), 0, Qt::AlignLeft);
  strip->raise();  // the panel drops out from under the bar
  return holder;
}

}  // namespace

std::vector<GalleryEntry> menuBarGalleryEntries() {
  return {
      {QStringLiteral("menubar-icons"), QSize(400, 216), makeIconStrip},
      {QStringLiteral("menubar-panel"), QSize(400, 230), makePanel},
  };
}

}  // namespace quorvale::gallery
