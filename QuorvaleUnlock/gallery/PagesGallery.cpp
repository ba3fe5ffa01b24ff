// The column page and the inspector page with their blocks.

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>

#include "QuorvaleKit/design/ColumnPage.h"
#include "QuorvaleKit/design/ColumnRow.h"
#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseSegmented.h"
#include "QuorvaleKit/design/HouseTile.h"
#include "QuorvaleKit/design/SettingRow.h"
#include "QuorvaleUnlock/gallery/Gallery.h"

namespace quorvale::gallery {
namespace {

QWidget* makeColumnPage() {
  auto* page = new ColumnPage(QStringLiteral("Faces"), QStringLiteral("Who may unlock this computer"));
  page->addModule(new ModuleLabel(QStringLiteral("Saved faces"), QStringLiteral("2 of 5")));
  auto* rows = new RowModule();
  const struct {
    const char* title;
    const char* subtitle;
    const char* symbol;
    bool selected, hover;
  } entries[] = {{"Robin", "Added in spring", "person.crop.circle.fill", true, false},
                 {"Sam", "Glasses and without", "person.crop.circle", false, true},
                 {"Add a face", nullptr, "person.crop.circle.badge.plus", false, false}};
  for (const auto& e : entries) {
    auto* row = new ColumnRow(
        QLatin1String(e.title), e.subtitle ? std::optional<QString>(QLatin1String(e.subtitle)) : std::nullopt,
        e.selected, new RowWell(new WellSymbol(QLatin1String(e.symbol), std::nullopt, e.selected), e.selected));
    if (e.hover) {
      QEnterEvent in(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
      QApplication::sendEvent(row, &in);
    }
    rows->addRow(row);
  }
  page->addModule(rows);
  page->addModule(new ColumnNote(QStringLiteral(
      "Faces are kept as numbers, never as pictures. A long note wraps onto further lines with a little extra "
      "space between them.")));
  page->addModule(new ModuleLabel(QStringLiteral("Unlocking")));
  page->addModule(new SwitchRow(QStringLiteral("lock.open"), QStringLiteral("Unlock with a look"), std::nullopt, true));
  return page;
}

QWidget* makeInspectorPage() {
  auto* trailing = new HouseButton(QStringLiteral("Done"), HouseButtonStyle::primary(52));
  auto* bar =
      new HouseSegmented({{1, QStringLiteral("Today"), std::nullopt}, {2, QStringLiteral("Week"), std::nullopt}}, 1);
  auto* page = new InspectorPage(QStringLiteral("Activity"), QStringLiteral("Looks at the lock screen"), trailing, bar);
  page->addModule(new ModuleLabel(QStringLiteral("Recent"), QStringLiteral("today")));
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  layout->addWidget(
      new HouseTile(QStringLiteral("Camera"), QStringLiteral("camera.fill"), QStringLiteral("idle"), true));
  layout->addWidget(new HouseTile(QStringLiteral("Keyring"), QStringLiteral("key.fill"), std::nullopt, false));
  auto* panel = new InspectorPanel(content);
  page->addModule(panel);
  page->addModule(new ColumnNote(QStringLiteral("The panel has no blur here: a translucent fill stands in.")));
  return page;
}

}  // namespace

std::vector<GalleryEntry> pagesGalleryEntries() {
  return {{"design-column-page", {460, 560}, makeColumnPage}, {"design-inspector-page", {460, 480}, makeInspectorPage}};
}

}  // namespace quorvale::gallery
