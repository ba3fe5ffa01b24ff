// The house controls in their states: rest, hover, pressed, selected, disabled, focused.

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseEnvironment.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseSegmented.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseTile.h"
#include "QuorvaleKit/design/PopupPill.h"
#include "QuorvaleKit/design/SettingRow.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

namespace quorvale::gallery {
namespace {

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
      auto* b = new HouseButton(prominent ? QStringLiteral("Continue") : QStringLiteral("Not now"),
                                prominent ? HouseButtonStyle::primary() : HouseButtonStyle::secondary(), sheet);
      b->resize(b->sizeHint());
      b->move(x, y);
      if (i == 1) hoverOver(b);
      if (i == 2) b->setDown(true);
      if (i == 3) b->setEnabled(false);
      (new Caption(QLatin1String(states[i]), sheet))->setGeometry(x, y + 36, 100, 16);
      x += 110;
    }
    auto* symbol = new HouseButton(QStringLiteral("Add"),
                                   prominent ? HouseButtonStyle::primary(52) : HouseButtonStyle::secondary(52), sheet);
    symbol->setSymbol(QStringLiteral("plus"));
    symbol->resize(symbol->sizeHint());
    symbol->move(x, y);
    (new Caption(QStringLiteral("with symbol"), sheet))->setGeometry(x, y + 36, 100, 16);
    y += 76;
  }
  return sheet;
}

QWidget* makeRows() {
  auto* sheet = new QWidget();
  auto place = [sheet](QWidget* w, int y) {
    w->setParent(sheet);
    w->setGeometry(24, y, 472, w->heightForWidth(472));
    return y + w->height() + 12;
  };
  int y = 20;
  y = place(new SwitchRow(QStringLiteral("camera.fill"), QStringLiteral("Unlock with a look"),
                          QStringLiteral("The camera looks for your face when the screen is locked."), true),
            y);
  y = place(new SwitchRow(QStringLiteral("key.fill"), QStringLiteral("Type the password"), std::nullopt, false), y);
  y = place(new SettingRow(std::nullopt, false, QStringLiteral("Strictness"),
                           QStringLiteral("A row without a symbol starts its text further in."),
                           new PopupPill({{1, QStringLiteral("Standard")}, {2, QStringLiteral("Strict")}}, 1)),
            y);
  auto* tinted = new SwitchRow(QStringLiteral("lock.shield.fill"), QStringLiteral("Tinted well"),
                               QStringLiteral("settingTint set on this row"), true);
  setSettingTint(tinted, srgb(52, 170, 110));
  y = place(tinted, y);
  auto* segmented = new HouseSegmented({{1, QStringLiteral("Relaxed"), std::nullopt},
                                        {2, QStringLiteral("Standard"), QStringLiteral("checkmark")},
                                        {3, QStringLiteral("Strict"), std::nullopt}},
                                       2);
  segmented->setGeometry(24, y, 472, 42);
  segmented->setParent(sheet);
  // The hover fill on the first segment (not selected).
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), QPointF(60, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(segmented, &move);
  y += 54;
  auto* none = new HouseSegmented({{1, QStringLiteral("One"), std::nullopt},
                                   {2, QStringLiteral("Two with a title far too long to fit"), std::nullopt}},
                                  9);
  none->setGeometry(24, y, 472, 42);
  none->setParent(sheet);
  return sheet;
}

QWidget* makeTiles() {
  auto* sheet = new QWidget();
  const struct {
    const char* title;
    const char* symbol;
    std::optional<QString> detail;
    bool on, hover;
  } tiles[] = {
      {"Camera", "camera.fill", std::nullopt, false, false},
      {"Keyring", "key.fill", QStringLiteral("unlocked"), true, false},
      {"Hovered", "hand.wave", std::nullopt, false, true},
      {"A title long enough to wrap onto a second line and be cut there", "lock", QStringLiteral("detail"), true,
       false},
  };
  for (int i = 0; i < 4; ++i) {
    auto* t = new HouseTile(QLatin1String(tiles[i].title), QLatin1String(tiles[i].symbol), tiles[i].detail, tiles[i].on,
                            sheet);
    t->setGeometry(24 + (i % 2) * 248, 20 + (i / 2) * 92, 232, t->heightForWidth(232));
    if (tiles[i].hover) hoverOver(t);
  }
  auto* pill = new PopupPill({{1, QStringLiteral("Every time")}, {2, QStringLiteral("Never")}}, 1, sheet);
  pill->resize(pill->sizeHint());
  pill->move(24, 210);
  auto* hovered = new PopupPill({{1, QStringLiteral("Hovered")}}, 1, sheet);
  hovered->resize(hovered->sizeHint());
  hovered->move(180, 210);
  hoverOver(hovered);
  auto* empty = new PopupPill({{1, QStringLiteral("Unmatched")}}, 5, sheet);
  empty->resize(empty->sizeHint());
  empty->move(320, 210);
  return sheet;
}

}  // namespace

std::vector<GalleryEntry> controlsGalleryEntries() {
  return {{"design-controls", {700, 320}, makeControls},
          {"design-setting-rows", {520, 470}, makeRows},
          {"design-tiles", {520, 260}, makeTiles}};
}

}  // namespace quorvale::gallery
