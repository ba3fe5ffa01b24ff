// The design system's own sheets: palette, type, symbols, motion, surfaces, glass, mark, dawn,
// edge scroll.

#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "QuorvaleKit/design/EdgeScroll.h"
#include "QuorvaleKit/design/GlassViews.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/QuorvaleDawn.h"
#include "QuorvaleKit/design/QuorvaleMark.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

namespace quorvale::gallery {
namespace {

using PaintFn = std::function<void(QPainter&, Appearance, QSizeF)>;

class Sheet final : public QWidget {
 public:
  explicit Sheet(PaintFn paint) : paint_(std::move(paint)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint_(p, appearanceOf(this), QSizeF(size()));
  }

 private:
  PaintFn paint_;
};

GalleryEntry sheet(QString name, QSize size, PaintFn paint) {
  return {std::move(name), size, [paint] { return new Sheet(paint); }};
}

void caption(QPainter& p, const QRectF& r, const QString& text, Appearance a, double px = 11,
             int align = Qt::AlignHCenter | Qt::AlignTop) {
  p.setFont(HouseFont::font(px, HouseWeight::medium));
  p.setPen(House::inkSecondary().resolve(a));
  p.drawText(r, align, text);
}

void paletteSheet(QPainter& p, Appearance a, QSizeF) {
  const auto& tokens = House::allTokens();
  constexpr int columns = 5;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const double x = 24 + static_cast<double>(i % columns) * 120;
    const double y = 24 + static_cast<double>(i / columns) * 96;
    const QRectF swatch(x, y, 96, 52);
    // A checker under each swatch shows its opacity.
    p.save();
    p.setClipPath(HouseShape::rounded(10).path(swatch));
    for (int cy = 0; cy < 52; cy += 8)
      for (int cx = 0; cx < 96; cx += 8)
        if (((cx + cy) / 8) % 2 == 0) p.fillRect(QRectF(x + cx, y + cy, 8, 8), QColor(128, 128, 128, 60));
    p.fillPath(HouseShape::rounded(10).path(swatch), tokens[i].token().resolve(a));
    p.restore();
    strokeBorder(p, HouseShape::rounded(10), swatch, House::neutralTint().resolve(a), 0.5);
    caption(p, QRectF(x - 8, y + 56, 112, 16),
            QString::fromUtf8(tokens[i].name.data(), static_cast<int>(tokens[i].name.size())), a);
  }
}

void typeSheet(QPainter& p, Appearance a, QSizeF) {
  const std::pair<HouseWeight, const char*> weights[] = {{HouseWeight::regular, "Regular"},
                                                         {HouseWeight::medium, "Medium"},
                                                         {HouseWeight::semibold, "Semibold"},
                                                         {HouseWeight::bold, "Bold"},
                                                         {HouseWeight::heavy, "Heavy"}};
  double y = 24;
  p.setPen(House::ink().resolve(a));
  for (const auto& [weight, label] : weights) {
    p.setFont(HouseFont::font(20, weight));
    p.drawText(QRectF(24, y, 560, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 — Unlock with a look · 0123456789").arg(QLatin1String(label)));
    y += 34;
  }
  for (const int px : {11, 13, 15, 22, 28}) {
    p.setFont(HouseFont::font(px));
    p.setPen(House::inkSecondary().resolve(a));
    p.drawText(QRectF(24, y, 560, px * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 px %2").arg(px).arg(HouseFont::family()));
    y += px * 1.5 + 4;
  }
}

void symbolSheet(QPainter& p, Appearance a, QSizeF) {
  const QStringList names = Symbols::names() << QStringLiteral("no.such.symbol");
  constexpr int columns = 5;
  for (int i = 0; i < names.size(); ++i) {
    const double x = 8 + (i % columns) * 148.0;
    const double y = 16 + (i / columns) * 72.0;
    Symbols::draw(p, names[i], QRectF(x + 58, y, 32, 32), House::ink().resolve(a));
    caption(p, QRectF(x, y + 38, 148, 20), names[i], a, 10);
  }
}

void motionSheet(QPainter& p, Appearance a, QSizeF size) {
  const QRectF plot(48, 24, size.width() - 72, size.height() - 96);
  p.setPen(QPen(House::neutralTint().resolve(a), 1));
  p.drawRect(plot);
  const double targetY = plot.top() + plot.height() * 0.2;
  p.setPen(QPen(House::track().resolve(a), 1, Qt::DashLine));
  p.drawLine(QPointF(plot.left(), targetY), QPointF(plot.right(), targetY));
  struct Preset {
    const char* name;
    const SpringSpec& spec;
    QColor colour;
  };
  const Preset presets[] = {{"standard", QuorvaleMotion::standard(), House::accent().resolve(a)},
                            {"quick", QuorvaleMotion::quick(), srgb(52, 170, 110)},
                            {"springy", QuorvaleMotion::springy(), srgb(232, 96, 60)},
                            {"relaxed", QuorvaleMotion::relaxed(), srgb(150, 100, 220)},
                            {"slow", QuorvaleMotion::slow(), House::inkSecondary().resolve(a)}};
  constexpr double span = 0.6;  // seconds across the plot
  int row = 0;
  for (const Preset& preset : presets) {
    QPainterPath curve;
    for (int i = 0; i <= 300; ++i) {
      const double t = span * i / 300;
      const double y = plot.bottom() - springProgress(preset.spec, t) * (plot.bottom() - targetY);
      const QPointF pt(plot.left() + plot.width() * i / 300, y);
      if (i == 0)
        curve.moveTo(pt);
      else
        curve.lineTo(pt);
    }
    p.setPen(QPen(preset.colour, 2));
    p.drawPath(curve);
    p.setFont(HouseFont::font(11, HouseWeight::semibold));
    p.drawText(QRectF(48 + row * 110, size.height() - 60, 110, 20), Qt::AlignLeft,
               QStringLiteral("%1 %2 s").arg(QLatin1String(preset.name)).arg(springSettleTime(preset.spec), 0, 'f', 3));
    ++row;
  }
  caption(p, QRectF(48, size.height() - 34, plot.width(), 20),
          QStringLiteral("progress over 0.6 s; settle times at 0.1 %"), a, 11, Qt::AlignLeft | Qt::AlignTop);
}

void surfacesSheet(QPainter& p, Appearance a, QSizeF) {
  HouseGlass::paint(p, HouseShape::rounded(26), QRectF(32, 24, 260, 150), true, a);
  caption(p, QRectF(32, 220, 260, 16), QStringLiteral("glass, shadow"), a);
  HouseGlass::paint(p, HouseShape::capsule(), QRectF(332, 60, 260, 64), false, a);
  caption(p, QRectF(332, 130, 260, 16), QStringLiteral("glass capsule, no shadow"), a);
  HouseFrost::paint(p, HouseShape::rounded(18), QRectF(332, 160, 260, 60), a);
  caption(p, QRectF(332, 224, 260, 16), QStringLiteral("frost"), a);

  const struct {
    const char* label;
    bool hovering, pressed, lifted;
  } modules[] = {{"module", false, false, true},
                 {"hover", true, false, true},
                 {"pressed", false, true, true},
                 {"not lifted", false, false, false}};
  for (int i = 0; i < 4; ++i) {
    const QRectF r(32 + i * 142, 262, 120, 56);
    HouseModule::paint(p, HouseShape::rounded(21), r, modules[i].hovering, modules[i].pressed, modules[i].lifted, a);
    caption(p, QRectF(r.left(), r.bottom() + 10, r.width(), 16), QLatin1String(modules[i].label), a);
  }
  const QRectF capsule(32, 370, 260, 44);
  p.fillPath(HouseShape::capsule().path(capsule), House::accent().resolve(a));
  TopEdgeHighlight::paint(p, HouseShape::capsule(), capsule, whiteAt(0.6));
  caption(p, QRectF(32, 420, 260, 16), QStringLiteral("top-edge highlight"), a);
}

void glassViewsSheet(QPainter& p, Appearance a, QSizeF) {
  const struct {
    const char* label;
    GlassRecipe recipe;
  } recipes[] = {
      {"system glass, regular", systemGlassRecipe(false, 18, GlassClarity::regular, a)},
      {"system glass, clear", systemGlassRecipe(false, 18, GlassClarity::clear, a)},
      {"background, regular", glassBackgroundRecipe(false, 18, GlassClarity::regular)},
      {"background, clear", glassBackgroundRecipe(false, 18, GlassClarity::clear)},
      {"card glass", cardGlassRecipe(false, 18, a)},
      {"card glass, radius 0", cardGlassRecipe(false, 0, a)},
  };
  for (int i = 0; i < 6; ++i) {
    const QRectF r(24 + (i % 3) * 200, 24 + (i / 3) * 150, 176, 100);
    paintGlassRecipe(p, recipes[i].recipe, r, a);
    p.setFont(HouseFont::font(13, HouseWeight::semibold));
    p.setPen(House::ink().resolve(a));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("Aa"));
    caption(p, QRectF(r.left(), r.bottom() + 8, r.width(), 16), QLatin1String(recipes[i].label), a);
  }
}

void markSheet(QPainter& p, Appearance a, QSizeF) {
  const QColor ink = House::ink().resolve(a);
  double x = 24;
  for (const double h : {10.0, 22.0, 44.0}) {
    const QImage img = QuorvaleMark::tinted(QuorvaleMark::image(h, 2), ink);
    p.drawImage(QPointF(x, 40), img);
    caption(p, QRectF(x - 20, 100, img.deviceIndependentSize().width() + 40, 16), QStringLiteral("h %1").arg(h), a);
    x += img.deviceIndependentSize().width() + 48;
  }
  const QImage wide = QuorvaleMark::tinted(QuorvaleMark::imageForWidth(160, 2), ink);
  p.drawImage(QPointF(x, 30), wide);
  caption(p, QRectF(x, 130, 160, 16), QStringLiteral("w 160"), a);
  const QImage accent = QuorvaleMark::tinted(QuorvaleMark::imageForWidth(96, 2), House::accent().resolve(a));
  p.drawImage(QPointF(x + 200, 44), accent);
}

void dawnSheet(QPainter& p, Appearance a, QSizeF size) {
  if (const DawnImage* dawn = QuorvaleDawn::image()) {
    p.save();
    p.setClipPath(HouseShape::rounded(14).path(QRectF(QPointF(0, 0), size).adjusted(16, 16, -16, -16)));
    dawn->paint(p, QRectF(QPointF(0, 0), size).adjusted(16, 16, -16, -16));
    p.restore();
  } else {
    caption(p, QRectF(QPointF(0, 0), size), QStringLiteral("no dawn artwork"), a, 13, Qt::AlignCenter);
  }
}

class ModuleRow final : public QWidget {
 public:
  explicit ModuleRow(QString text) : text_(std::move(text)) { setFixedHeight(52); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const Appearance a = appearanceOf(this);
    HouseModule::paint(p, HouseShape::rounded(16), QRectF(rect()).adjusted(0, 2, 0, -6), false, false, true, a);
    p.setFont(HouseFont::font(13, HouseWeight::medium));
    p.setPen(House::ink().resolve(a));
    p.drawText(QRectF(rect()).adjusted(16, 0, -16, -4), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QString text_;
};

class Header final : public QWidget {
 public:
  Header() { setFixedHeight(48); }
  QSize sizeHint() const override { return {300, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(HouseFont::font(22, HouseWeight::bold));
    p.setPen(House::ink().resolve(appearanceOf(this)));
    p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Edge scroll"));
  }
};

QWidget* makeEdgeScroll() {
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (int i = 1; i <= 14; ++i) layout->addWidget(new ModuleRow(QStringLiteral("Row %1").arg(i)));
  auto* scroll = new EdgeScroll(content, new Header(), true);
  // Scrolled a little once laid out, so rows pass under the bar and its fade.
  QTimer::singleShot(0, scroll, [scroll] { scroll->verticalScrollBar()->setValue(36); });
  return scroll;
}

}  // namespace

std::vector<GalleryEntry> designGalleryEntries() {
  return {
      sheet("design-palette", {648, 420}, paletteSheet),   sheet("design-type", {620, 400}, typeSheet),
      sheet("design-symbols", {748, 600}, symbolSheet),    sheet("design-motion", {620, 380}, motionSheet),
      sheet("design-surfaces", {624, 460}, surfacesSheet), sheet("design-glass-views", {640, 320}, glassViewsSheet),
      sheet("design-mark", {620, 170}, markSheet),         sheet("design-dawn", {672, 464}, dawnSheet),
      {"design-edge-scroll", {420, 360}, makeEdgeScroll},
  };
}

}  // namespace quorvale::gallery
