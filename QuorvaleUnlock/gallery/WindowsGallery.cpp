// The house windows: the settings chrome with a sample sidebar and page, the welcome window at
// each of its heights, the settings guide and the desktop-picture backdrop.

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "QuorvaleKit/windows/DesktopPicture.h"
#include "QuorvaleKit/windows/HouseChoices.h"
#include "QuorvaleKit/windows/HouseSettings.h"
#include "QuorvaleKit/windows/HouseStepChrome.h"
#include "QuorvaleKit/windows/HouseWelcome.h"
#include "QuorvaleKit/windows/HouseWelcomeStage.h"
#include "QuorvaleKit/windows/SystemSettingsGuide.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

namespace quorvale::gallery {
namespace {

// A top-level window shown as a child, with room around it for its corners.
QWidget* framed(QWidget* window, QSize size) {
  auto* holder = new QWidget();
  window->setParent(holder);
  window->setGeometry(margin, margin, size.width(), size.height());
  return holder;
}

QWidget* makeSettingsWindow() {
  auto* window = new HouseSettingsWindow(QStringLiteral("settings"), QSize(820, 560));
  auto* content = new QWidget();
  auto* columns = new QHBoxLayout(content);
  columns->setContentsMargins(14, HouseSettingsWindow::titleAreaHeight, 20, 20);
  columns->setSpacing(16);

  auto* sidebar = new QVBoxLayout();
  sidebar->setSpacing(2);
  sidebar->addWidget(new SidebarStatusModule(QStringLiteral("Unlock with a look"), QStringLiteral("Watching the lock"),
                                             true,
                                             new ColourTile(QStringLiteral("lock.open"), srgb(52, 199, 89), 30, true)));
  sidebar->addSpacing(10);
  const struct {
    const char* title;
    const char* symbol;
    QColor colour;
    bool selected;
  } items[] = {{"Faces", "person.crop.circle", srgb(10, 111, 232), true},
               {"Camera", "camera.fill", srgb(255, 149, 0), false},
               {"Password", "key.fill", srgb(142, 142, 147), false},
               {"Security", "lock.shield.fill", srgb(255, 59, 48), false},
               {"About", "info.circle", srgb(88, 86, 214), false}};
  for (const auto& i : items)
    sidebar->addWidget(new ColourSidebarItem(QLatin1String(i.title), QLatin1String(i.symbol), i.colour, i.selected));
  sidebar->addStretch(1);
  auto* side = new QWidget();
  side->setFixedWidth(220);
  side->setLayout(sidebar);
  columns->addWidget(side);

  auto* page = new QVBoxLayout();
  page->setSpacing(10);
  page->addWidget(new SearchPill(QStringLiteral("Search settings")));
  page->addWidget(new PageHead(QStringLiteral("person.crop.circle"), srgb(10, 111, 232), QStringLiteral("Faces"),
                               QStringLiteral("The faces that may unlock this computer. They are kept as numbers, "
                                              "never as pictures, and sealed in the keyring.")));
  page->addWidget(new ColourColumnRow(QStringLiteral("person.crop.circle.fill"), srgb(10, 111, 232),
                                      QStringLiteral("Robin"), QStringLiteral("Added in spring"), true));
  page->addWidget(new ColourColumnRow(QStringLiteral("person.crop.circle"), srgb(52, 199, 89), QStringLiteral("Sam"),
                                      QStringLiteral("Glasses and without"), false));
  page->addWidget(new ColourColumnRow(QStringLiteral("person.crop.circle.badge.plus"), srgb(255, 149, 0),
                                      QStringLiteral("Add a face"), std::nullopt, false, false));
  page->addStretch(1);
  columns->addLayout(page, 1);
  window->setContentWidget(content);
  return framed(window, QSize(820, 560));
}

QWidget* makeWelcomePage(int index) {
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(28, 44, 28, 0);
  // Each card leaves room below itself for its shadow, which is most of the gap between cards.
  column->setSpacing(0);
  column->addWidget(new HouseStepTitle(QStringLiteral("Unlock with a look")));
  column->addSpacing(10);
  column->addWidget(new HouseWelcomeBodyText(QStringLiteral(
      "The camera looks for a few seconds at the lock screen. When it sees you, your password is typed for you.")));
  // The cards keep their distance from the text above them.
  column->addSpacing(14);
  column->addWidget(new HouseFeatureRow(QStringLiteral("eye"), srgb(10, 111, 232),
                                        QStringLiteral("Sees that it is you"),
                                        QStringLiteral("Photos and screens are turned away")));
  column->addWidget(new HouseFeatureRow(QStringLiteral("key.fill"), srgb(255, 149, 0),
                                        QStringLiteral("Keeps your password sealed"),
                                        QStringLiteral("In the keyring, opened only after a check")));
  if (index > 0) {
    column->addWidget(new HouseChoiceCard(QStringLiteral("lock.open"), QStringLiteral("Unlock at once"),
                                          QStringLiteral("As soon as your face matches."), true));
    column->addWidget(new HouseChoiceCard(QStringLiteral("hand.wave"), QStringLiteral("Wait for a key"),
                                          QStringLiteral("Press Space at the lock screen first."), false));
  }
  column->addStretch(1);
  auto* buttons = new QWidget();
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new HouseButton(QStringLiteral("Back"), HouseButtonStyle::stepSecondary(64)));
  row->addWidget(new HouseButton(QStringLiteral("Continue"), HouseButtonStyle::stepPrimary(64)));
  column->addWidget(new HouseStepFooter(4, index, buttons));
  return page;
}

QWidget* makeWelcomeWindow(int height, int index) {
  auto* window = new HouseWelcomeWindow(QStringLiteral("Welcome"));
  window->setContentWidget(new HouseWelcomeStage(makeWelcomePage(index)));
  return framed(window, QSize(static_cast<int>(HouseWelcomeMetrics::width), height));
}

QWidget* makeGuide(bool granted) {
  // A guide of its own, never shown as a window: only its view is pictured.
  auto* guide = new SystemSettingsGuide(makeUnavailableGuideWindowSystem());
  guide->show(QStringLiteral("Quorvale Unlock"), QStringLiteral("Switch on typing access"),
              QStringLiteral("Drag the icon into the list if it is missing"), QStringLiteral("Typing access is on"),
              SystemSettingsGuide::returnText());
  guide->dismiss();
  if (granted) guide->markGranted();
  auto* view = new SystemSettingsGuideView(guide);
  guide->setParent(view);
  return view;
}

}  // namespace

std::vector<GalleryEntry> windowsGalleryEntries() {
  const QSize welcome(static_cast<int>(HouseWelcomeMetrics::width) + 2 * margin, 0);
  return {
      {QStringLiteral("settings-window"), QSize(820 + 2 * margin, 560 + 2 * margin), makeSettingsWindow},
      {QStringLiteral("welcome-window-400"), welcome + QSize(0, 400 + 2 * margin),
       [] { return makeWelcomeWindow(400, 0); }},
      {QStringLiteral("welcome-window-560"), welcome + QSize(0, 560 + 2 * margin),
       [] { return makeWelcomeWindow(560, 1); }},
      {QStringLiteral("welcome-window-648"),
       welcome + QSize(0, static_cast<int>(HouseWelcomeMetrics::maxHeight) + 2 * margin),
       [] { return makeWelcomeWindow(static_cast<int>(HouseWelcomeMetrics::maxHeight), 2); }},
      {QStringLiteral("settings-guide"), QSize(468, 112), [] { return makeGuide(false); }},
      {QStringLiteral("settings-guide-granted"), QSize(468, 112), [] { return makeGuide(true); }},
      {QStringLiteral("desktop-picture-dawn"), QSize(600, 400),
       [] { return static_cast<QWidget*>(new DesktopPicture(true)); }},
  };
}

}  // namespace quorvale::gallery
