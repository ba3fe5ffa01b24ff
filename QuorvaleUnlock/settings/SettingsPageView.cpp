#include "QuorvaleUnlock/settings/SettingsPageView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/PopupPill.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleKit/foundation/Overloaded.h"
#include "QuorvaleUnlock/settings/SettingsControls.h"
#include "QuorvaleUnlock/settings/UnlockSettingsPalette.h"

namespace quorvale {

namespace {

// "Help and support" with a chevron, in grey.
class LinkHint : public QWidget {
 public:
  explicit LinkHint(const QString& text) : text_(text) {
    setFixedSize(static_cast<int>(QFontMetricsF(HouseFont::font(13)).horizontalAdvance(text) + 8 + 8 + 2), 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance a = appearanceOf(this);
    p.setFont(HouseFont::font(13));
    p.setPen(UnlockSettingsPalette::inkTertiary().resolve(a));
    p.drawText(QRectF(0, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    Symbols::draw(p, QStringLiteral("chevron.right"), QRectF(width() - 9, 5, 9, 10),
                  UnlockSettingsPalette::inkQuaternary().resolve(a), 1.4);
  }

 private:
  QString text_;
};

class NoteSymbol : public QWidget {
 public:
  explicit NoteSymbol(const QString& symbol) : symbol_(symbol) { setFixedSize(18, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(p, symbol_, QRectF(3, 2, 12, 12), UnlockSettingsPalette::inkTertiary().resolve(appearanceOf(this)),
                  1.3);
  }

 private:
  QString symbol_;
};

QWidget* buildGroup(const SettingsGroup& group) {
  auto* card = new SettingsGroupCard();
  auto* column = static_cast<QVBoxLayout*>(card->layout());
  bool first = true;
  for (const auto& r : group.rows) {
    if (!first) column->addWidget(new SettingsDivider());
    first = false;
    auto* row = new SettingsRowWidget(r.title, r.detail, r.symbol, r.tint, r.bold);
    for (const auto& t : r.trailing) row->addTrailing(buildSettingsTrailing(t));
    if (r.clicked) row->setClicked(r.clicked);
    column->addWidget(row);
  }
  return card;
}

QWidget* buildHero(const SettingsHero& hero) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 18, 0, 6);
  column->setSpacing(0);
  column->addWidget(new UnlockMarkTile(88), 0, Qt::AlignHCenter);
  column->addSpacing(14);
  QFont name = HouseFont::font(22, HouseWeight::bold);
  name.setLetterSpacing(QFont::AbsoluteSpacing, -0.33);
  auto* title = new SettingsText(hero.name, name, UnlockSettingsPalette::ink());
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addSpacing(3);
  auto* status = new SettingsText(hero.statusLine, HouseFont::font(12.5), UnlockSettingsPalette::inkTertiary());
  status->setAlignment(Qt::AlignHCenter);
  column->addWidget(status);
  column->addSpacing(8);
  auto* tagline = new SettingsText(hero.tagline, HouseFont::font(12.5), UnlockSettingsPalette::inkTertiary());
  tagline->setAlignment(Qt::AlignHCenter);
  column->addWidget(tagline);
  return box;
}

QWidget* buildNotes(const SettingsNotes& notes) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(4, 13, 4, 13);
  column->setSpacing(10);
  for (const auto& note : notes.notes) {
    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    line->addWidget(new NoteSymbol(note.symbol), 0, Qt::AlignTop);
    line->addWidget(new SettingsText(note.text, HouseFont::font(12.5), UnlockSettingsPalette::ink()), 1);
    column->addLayout(line);
  }
  return box;
}

}  // namespace

QWidget* buildSettingsTrailing(const SettingsTrailing& trailing) {
  return std::visit(
      Overloaded{
          [](const SettingsButton& b) -> QWidget* {
            auto* button = new HouseButton(b.title, settingsButtonStyle(b.prominent, b.destructive));
            button->setEnabled(b.enabled);
            QObject::connect(button, &QAbstractButton::clicked, button, [action = b.action] {
              if (action) action();
            });
            return button;
          },
          [](const SettingsSwitch& s) -> QWidget* {
            auto* sw = new HouseSwitch(s.label, s.on, {40, 24});
            sw->setEnabled(s.enabled && s.changed);
            if (!s.help.isEmpty()) sw->setToolTip(s.help);
            if (s.opacity < 1.0) {
              auto* effect = new QGraphicsOpacityEffect(sw);
              effect->setOpacity(s.opacity);
              sw->setGraphicsEffect(effect);
            }
            QObject::connect(sw, &HouseSwitch::changeRequested, sw, [changed = s.changed](bool on) {
              if (changed) changed(on);
            });
            return sw;
          },
          [](const SettingsPopUp& p) -> QWidget* {
            std::vector<PopupOption> options;
            for (std::size_t i = 0; i < p.titles.size(); ++i)
              options.push_back({QVariant(static_cast<int>(i)), p.titles[i]});
            auto* pill = new PopupPill(options, p.selected >= 0 ? QVariant(p.selected) : QVariant());
            pill->setAccessibleName(p.label);
            QObject::connect(pill, &PopupPill::selectionRequested, pill, [chosen = p.chosen](const QVariant& v) {
              if (chosen) chosen(v.toInt());
            });
            return pill;
          },
          [](const SettingsField& f) -> QWidget* {
            auto* field = new SettingsFieldWidget(f.label, f.prompt, f.text);
            field->setFixedWidth(static_cast<int>(f.width));
            QObject::connect(field->lineEdit(), &QLineEdit::textEdited, field, [edited = f.edited](const QString& t) {
              if (edited) edited(t);
            });
            QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, field, [submitted = f.submitted] {
              if (submitted) submitted();
            });
            return field;
          },
          [](const SettingsMoreMenu& m) -> QWidget* {
            auto* more = new SettingsMoreButton(m.accessibleName);
            auto* menu = new QMenu(more);
            for (const auto& item : m.items) {
              QAction* action = menu->addAction(item.title);
              action->setProperty("destructive", item.destructive);
              QObject::connect(action, &QAction::triggered, more, [run = item.action] {
                if (run) run();
              });
            }
            more->setMenu(menu);
            return more;
          },
          [](const SettingsLinkHint& l) -> QWidget* { return new LinkHint(l.text); },
      },
      trailing);
}

QWidget* buildSettingsPage(const SettingsPage& page, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(24, 6, 24, 24);
  column->setSpacing(0);
  for (const auto& item : page.items) {
    std::visit(Overloaded{
                   [&](const SettingsHeading& h) {
                     auto* text = new SettingsText(h.title, HouseFont::font(13, HouseWeight::semibold),
                                                   UnlockSettingsPalette::ink());
                     text->setContentsMargins(0, 0, 0, 0);
                     column->addSpacing(h.first ? 4 : 18);
                     auto* holder = new QWidget();
                     auto* l = new QHBoxLayout(holder);
                     l->setContentsMargins(4, 0, 4, 0);
                     l->addWidget(text);
                     column->addWidget(holder);
                     column->addSpacing(7);
                   },
                   [&](const SettingsFootnote& f) {
                     column->addSpacing(static_cast<int>(f.top));
                     auto* text = new SettingsText(f.text, HouseFont::font(11.5), UnlockSettingsPalette::inkTertiary());
                     text->setExtraLineSpacing(2);
                     auto* holder = new QWidget();
                     auto* l = new QHBoxLayout(holder);
                     l->setContentsMargins(4, 0, 4, 0);
                     l->addWidget(text);
                     column->addWidget(holder);
                     if (f.below > 0) column->addSpacing(static_cast<int>(f.below));
                   },
                   [&](const SettingsGroup& g) {
                     column->addWidget(buildGroup(g));
                     if (g.below > 0) column->addSpacing(static_cast<int>(g.below));
                   },
                   [&](const SettingsNotes& n) { column->addWidget(buildNotes(n)); },
                   [&](const SettingsHero& h) { column->addWidget(buildHero(h)); },
               },
               item);
  }
  column->addStretch(1);
  return widget;
}

}  // namespace quorvale
