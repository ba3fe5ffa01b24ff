#include "QuorvaleKit/windows/MenuBarIcon.h"

#include <QApplication>
#include <QCursor>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/SymbolRegistry.h"

namespace quorvale {
namespace {

Q_LOGGING_CATEGORY(menuBarLog, "app.kelpmarrows.menubar")

std::vector<MenuBarIcon*>& liveIcons() {
  static std::vector<MenuBarIcon*> icons;
  return icons;
}

MenuBarIcon::Log& sharedClickLog() {
  static MenuBarIcon::Log log;
  return log;
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

MenuBarRect menuBarRectFromQt(const QRectF& frame, double primaryBottom) {
  return {frame.x(), primaryBottom - frame.y() - frame.height(), frame.width(), frame.height()};
}

QPointF menuBarPointFromQt(QPointF point, double primaryBottom) { return {point.x(), primaryBottom - point.y()}; }

QColor menuBarInk(Appearance panel) { return House::menuBarInk().resolve(panel); }

QImage menuBarSymbolImage(const QString& symbol, int pixels, Appearance panel) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Trays draw icons edge to edge and the symbols carry their own margin on the grid: a
  // sixteenth on each side keeps the glyph as tall as the other items'.
  const double inset = pixels / 16.0;
  Symbols::draw(painter, symbol, QRectF(inset, inset, pixels - 2 * inset, pixels - 2 * inset), menuBarInk(panel),
                pixels <= 22 ? 1.3 : 1.0);
  return image;
}

QImage menuBarTemplateImage(const QImage& mask, Appearance panel) {
  QImage image = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), menuBarInk(panel));
  return image;
}

QIcon menuBarSymbolIcon(const QString& symbol, Appearance panel) {
  QIcon icon;
  for (const int size : kMenuBarIconSizes) icon.addPixmap(QPixmap::fromImage(menuBarSymbolImage(symbol, size, panel)));
  return icon;
}

bool MenuBarIcon::showsIcon(const DefaultsStore& defaults) { return defaults.boolean(defaultsKey).value_or(true); }

std::expected<void, DefaultsError> MenuBarIcon::setShowsIcon(DefaultsStore& defaults, bool shows) {
  auto written = defaults.setBoolean(defaultsKey, shows);
  defaultsDidChange();
  return written;
}

void MenuBarIcon::defaultsDidChange() {
  // A copy: an icon's reaction may create or end other icons.
  const std::vector<MenuBarIcon*> icons = liveIcons();
  for (MenuBarIcon* icon : icons) {
    if (std::ranges::find(liveIcons(), icon) != liveIcons().end()) icon->applyVisibilitySetting();
  }
}

const MenuBarIcon::Log& MenuBarIcon::clickLog() { return sharedClickLog(); }
void MenuBarIcon::setClickLog(Log log) { sharedClickLog() = std::move(log); }

MenuBarIcon::MenuBarIcon(std::shared_ptr<StatusItem> item, DefaultsStore& defaults, const QIcon& image,
                         const QString& accessibilityLabel, std::optional<QString> autosaveName, OpenPanel open,
                         ClosePanel close)
    : item_(std::move(item)), defaults_(defaults), open_(std::move(open)), close_(std::move(close)), pointer_([] {
        return QPointF(QCursor::pos());
      }) {
  if (autosaveName) item_->setAutosaveName(*autosaveName);
  // Set even without a tray yet: a tray that turns up later shows the item as it is.
  item_->setImage(image);
  item_->setAccessibilityLabel(accessibilityLabel);
  // The clicks live inside this icon and go with it, so their actions may hold it plainly.
  MenuBarItemClicks::Actions actions{
      .open =
          [this] {
            if (!item_->hasButton()) return false;
            open_(*item_);
            return true;
          },
      .close = [this] { close_(); },
      .pointerIsInPanel = [this] { return pointerIsInPanel(); },
  };
  clicks_ = std::make_unique<MenuBarItemClicks>(std::weak_ptr<StatusItem>(item_), std::move(actions));
  // Read at each line, so a log installed later still receives them.
  clicks_->setLog([](const std::string& line) {
    if (const auto& log = sharedClickLog()) log(line);
  });
  item_->setRemovalAllowed(true);
  item_->setVisible(showsIcon(defaults_));
  item_->setVisibilityHandler(guard_.guarded([this](bool visible) { itemVisibilityChanged(visible); }));
  liveIcons().push_back(this);
}

MenuBarIcon::~MenuBarIcon() {
  std::erase(liveIcons(), this);
  item_->setVisibilityHandler({});
}

void MenuBarIcon::itemVisibilityChanged(bool visible) {
  // A failed write leaves the setting as it was; the next change of either side tries again.
  if (visible != showsIcon(defaults_)) (void)setShowsIcon(defaults_, visible);
}

void MenuBarIcon::applyVisibilitySetting() {
  const bool shows = showsIcon(defaults_);
  if (item_->isVisible() == shows) return;
  if (!shows) clicks_->closePanel();
  item_->setVisible(shows);
}

MenuBarIcon::HideQuestion MenuBarIcon::hideQuestion(const QString& appName) {
  return {
      QStringLiteral("Hide the top panel icon?"),
      appName + QStringLiteral(" keeps running. To show the icon again, open ") + appName +
          QStringLiteral(" from the applications menu: Settings opens, with the switch in General."),
      QStringLiteral("Hide Icon"),
      QStringLiteral("Cancel"),
  };
}

void MenuBarIcon::confirmHide(const QString& appName) {
  clicks_->closePanel();
  const HideQuestion question = hideQuestion(appName);
  bool confirmed = false;
  if (ask_) {
    confirmed = ask_(question);
  } else {
    QMessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(question.message);
    box.setInformativeText(question.informative);
    QPushButton* hide = box.addButton(question.confirm, QMessageBox::AcceptRole);
    box.addButton(question.cancel, QMessageBox::RejectRole);
    box.setDefaultButton(hide);
    // The application may sit in the tray only: the box opens in front and takes the focus.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    confirmed = box.clickedButton() == hide;
  }
  // The change notification hides the item.
  if (confirmed && !setShowsIcon(defaults_, false)) {
    qCWarning(menuBarLog, "the icon stays: the setting could not be saved");
  }
}

double MenuBarIcon::primaryBottom() const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const QRect g = primary->geometry();
  return g.y() + g.height();
}

MenuBarRect MenuBarIcon::contentRect(const MenuBarRect& frame, const MenuBarInsets& room) {
  return {
      finiteOrZero(frame.x + room.left),
      finiteOrZero(frame.y + room.bottom),
      finiteOrZero(std::max(0.0, frame.width - room.left - room.right)),
      finiteOrZero(std::max(0.0, frame.height - room.top - room.bottom)),
  };
}

bool MenuBarIcon::pointInPanel(const MenuBarRect& panelFrame, const MenuBarInsets& room, QPointF pointer) {
  return contentRect(panelFrame, room).contains(pointer);
}

bool MenuBarIcon::pointOnItem(const MenuBarRect& f, QPointF p) {
  if (!(f.width > 0)) return false;
  // One point above the top edge counts: the pointer rests there against the screen's edge.
  return p.x() >= f.x && p.x() <= f.maxX() && p.y() >= f.y && p.y() <= f.maxY() + 1.0;
}

bool MenuBarIcon::pointerIsInPanel() const {
  if (!panel_ || !panel_->isVisible()) return false;
  const double bottom = primaryBottom();
  return pointInPanel(menuBarRectFromQt(QRectF(panel_->frameGeometry()), bottom), panelRoom_,
                      menuBarPointFromQt(pointer_(), bottom));
}

bool MenuBarIcon::pointerIsOnItem() const {
  if (!item_->hasButton()) return false;
  const auto frame = item_->buttonFrame();
  if (!frame) return false;
  const double bottom = primaryBottom();
  return pointOnItem(menuBarRectFromQt(QRectF(*frame), bottom), menuBarPointFromQt(pointer_(), bottom));
}

bool MenuBarIcon::pointerIsOnItemOrPanel() const { return pointerIsOnItem() || pointerIsInPanel(); }

}  // namespace quorvale
