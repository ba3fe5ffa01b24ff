// The house controls in their states: rest, hover, pressed, selected, disabled, focused.

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/PillButton.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

namespace quorvale::gallery {
namespace {

class Caption final : public QWidget {
 public:
  Caption(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(HouseFont::font(11, HouseWeight::medium));
    p.setPen(House::inkSecondary().resolve(appearanceOf(this)));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
};

void hoverOver(QWidget* w) {
  QEnterEvent e(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(w, &e);
}

// A focused look without a focused window: the gallery draws offscreen.
class FocusedSwitch final : public HouseSwitch {
 public:
  using HouseSwitch::HouseSwitch;

 protected:
  void paintEvent(QPaintEvent* e) override {
    HouseSwitch::paintEvent(e);
    QPainter p(this);
    paintFocusRing(p, HouseShape::capsule().path(QRectF(rect())));
  }
};

QWidget* makeControls() {
  auto* sheet = new QWidget();
  int y = 20;
  auto row = [&](const QString& label) {
    auto* c = new Caption(label, sheet);
    c->setGeometry(20, y, 110, 30);
  };

  row(QStringLiteral("switch"));
  const struct {
    const char* name;
    bool on, enabled;
  } switches[] = {
      {"off", false, true}, {"on", true, true}, {"off, disabled", false, false}, {"on, disabled", true, false}};
  int x = 130;
  for (const auto& s : switches) {
    auto* sw = new HouseSwitch(QLatin1String(s.name), s.on, {40, 24}, sheet);
    sw->move(x, y + 3);
    sw->setEnabled(s.enabled);
    (new Caption(QLatin1String(s.name), sheet))->setGeometry(x, y + 30, 100, 16);
    x += 100;
  }
  auto* focused = new FocusedSwitch(QStringLiteral("focused"), true, {40, 24}, sheet);
  focused->move(x + 4, y + 3);
  (new Caption(QStringLiteral("focused"), sheet))->setGeometry(x, y + 30, 100, 16);

  y += 70;
  row(QStringLiteral("slider"));
  x = 130;
  for (const double v : {0.0, 35.0, 100.0}) {
    auto* sl = new HouseSlider(QStringLiteral("value"), v, 0, 100, 20, sheet);
    sl->setGeometry(x, y + 5, 150, 20);
    x += 170;
  }

  y += 60;
  for (const bool prominent : {true, false}) {
    row(prominent ? QStringLiteral("prominent pill") : QStringLiteral("plain pill"));
    x = 130;
    const char* states[] = {"rest", "hover", "pressed", "disabled"};
    for (int i = 0; i < 4; ++i) {
      auto* b = new PillButton(prominent ? QStringLiteral("Continue") : QStringLiteral("Not now"),
                               PillButtonStyle{prominent, PillButtonStyle::standardMinWidth}, sheet);
      b->resize(b->sizeHint());
      b->move(x, y);
      if (i == 1) hoverOver(b);
      if (i == 2) b->setDown(true);
      if (i == 3) b->setEnabled(false);
      (new Caption(QLatin1String(states[i]), sheet))->setGeometry(x, y + 36, 100, 16);
      x += 110;
    }
    auto* symbol = new PillButton(QStringLiteral("Add"), PillButtonStyle{prominent, 52}, sheet);
    symbol->setSymbol(QStringLiteral("plus"));
    symbol->resize(symbol->sizeHint());
    symbol->move(x, y);
    (new Caption(QStringLiteral("with symbol"), sheet))->setGeometry(x, y + 36, 100, 16);
    y += 76;
  }
  return sheet;
}

}  // namespace

std::vector<GalleryEntry> controlsGalleryEntries() { return {{"design-controls", {700, 320}, makeControls}}; }

}  // namespace quorvale::gallery
