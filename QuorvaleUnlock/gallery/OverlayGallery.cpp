// The lock-screen island in each phase, as a pill under the top panel and as a notch island,
// and the eye glyph's poses at fixed times.

#include <QPainter>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleUnlock/gallery/Gallery.h"
#include "QuorvaleUnlock/overlay/CoilGlyph.h"
#include "QuorvaleUnlock/overlay/LockScreenOverlayController.h"
#include "QuorvaleUnlock/overlay/OverlayRoot.h"

namespace quorvale::gallery {
namespace {

constexpr int kPanelHeight = 26;
constexpr int kCaption = 18;

struct Cell {
  QString caption;
  OverlayPhase phase;
  bool hovering = false;
  std::optional<double> coil;  // the glyph's fixed time
};

std::vector<Cell> cells() {
  return {
      {QStringLiteral("closed"), OverlayPhase::closed(), false, std::nullopt},
      {QStringLiteral("scanning"), OverlayPhase::scanning(), false, 0.0},
      {QStringLiteral("prompt"), OverlayPhase::makePrompt(LivenessPrompt::turnHead), false, 0.0},
      {QStringLiteral("success"), OverlayPhase::success(), false, 1.2},
      {QStringLiteral("failure"), OverlayPhase::makeFailure(UnlockFailure::notRecognised()), false, 1.4},
      {QStringLiteral("failure, pointer over it"), OverlayPhase::makeFailure(UnlockFailure::typingFailed("x")), true,
       1.4},
      {QStringLiteral("camera unavailable"), OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("busy")), false,
       1.4},
      {QStringLiteral("leaving"), OverlayPhase::leaving(), false, std::nullopt},
  };
}

// The top of a screen: a strip of desktop with its top panel, the island hanging in it.
class ScreenTop final : public QWidget {
 public:
  ScreenTop(const Cell& cell, const OverlayLayout& layout, QWidget* parent) : QWidget(parent), notch_(layout.hasNotch) {
    auto* model = new OverlayModel(layout);
    model->setParent(this);
    model->setPhase(cell.phase);
    model->setHovering(cell.hovering);
    root_ = new OverlayRoot(model, nullptr, this, cell.coil);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { root_->setGeometry(rect()); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool dark = appearanceOf(this) == Appearance::dark;
    p.fillRect(rect(), dark ? srgb(40, 44, 58) : srgb(172, 190, 222));
    if (!notch_) p.fillRect(QRect(0, 0, width(), kPanelHeight), dark ? srgb(18, 18, 22) : srgb(246, 246, 248));
  }

 private:
  bool notch_;
  OverlayRoot* root_ = nullptr;
};

QWidget* makeSheet(const OverlayLayout& layout) {
  auto* sheet = new QWidget();
  const QRect frame = overlayPanelFrame(layout, QRect(0, 0, 1512, 982));
  const int cellW = frame.width();
  const int cellH = frame.height();
  const auto list = cells();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int col = int(i % 4);
    const int row = int(i / 4);
    const int x = 16 + col * (cellW + 16);
    const int y = 16 + row * (cellH + kCaption + 16);
    auto* top = new ScreenTop(list[i], layout, sheet);
    top->setGeometry(x, y, cellW, cellH);
    (new Caption(list[i].caption, sheet, Qt::AlignCenter))->setGeometry(x, y + cellH, cellW, kCaption);
  }
  return sheet;
}

OverlayLayout pillLayout() { return OverlayLayout(1920, 0, std::nullopt, std::nullopt, kPanelHeight); }
OverlayLayout notchLayout() { return OverlayLayout(1512, 32, 656, 656, 37); }  // a 200-wide notch

QSize sheetSize(const OverlayLayout& layout) {
  const QRect frame = overlayPanelFrame(layout, QRect(0, 0, 1512, 982));
  return {16 + 4 * (frame.width() + 16), 16 + 2 * (frame.height() + kCaption + 16)};
}

// A row of glyphs for one look, each at its own time, on black as in the island.
QWidget* makePoses() {
  struct Row {
    QString name;
    IslandLook look;
    bool calm;
    std::vector<double> times;
  };
  const std::vector<Row> rows = {
      {QStringLiteral("success"), IslandLook::success(), false, {0, 0.06, 0.12, 0.36, 0.6, 0.72, 0.84, 1.2}},
      {QStringLiteral("failure"), IslandLook::failure("x"), false, {0.07, 0.14, 0.42, 0.63, 0.9, 1.05, 1.2, 1.4}},
      {QStringLiteral("scanning"), IslandLook::scanning(), false, {0, 0.85, 1.7, 2.55}},
      {QStringLiteral("calm"), IslandLook::success(), true, {0, 0.1, 0.2}},
  };
  auto* sheet = new QWidget();
  int y = 16;
  for (const Row& row : rows) {
    (new Caption(row.name, sheet, Qt::AlignCenter))->setGeometry(8, y + 30, 72, 20);
    int x = 88;
    for (double t : row.times) {
      auto* tile = new QWidget(sheet);
      tile->setAutoFillBackground(true);
      QPalette pal = tile->palette();
      pal.setColor(QPalette::Window, Qt::black);
      tile->setPalette(pal);
      tile->setGeometry(x, y, 96, 80);
      auto* glyph = new CoilGlyph(row.look, row.calm, CoilGeometry::accent, t, tile);
      glyph->setGeometry(6, 6, 84, 68);
      (new Caption(QStringLiteral("%1 s").arg(t, 0, 'f', 2), sheet, Qt::AlignCenter))->setGeometry(x, y + 80, 96, 16);
      x += 104;
    }
    y += 108;
  }
  return sheet;
}

}  // namespace

std::vector<GalleryEntry> overlayGalleryEntries() {
  return {
      {QStringLiteral("overlay-pill"), sheetSize(pillLayout()), [] { return makeSheet(pillLayout()); }},
      {QStringLiteral("overlay-notch"), sheetSize(notchLayout()), [] { return makeSheet(notchLayout()); }},
      {QStringLiteral("overlay-coil-poses"), QSize(940, 460), [] { return makePoses(); }},
  };
}

}  // namespace quorvale::gallery
