#include "QuorvaleUnlock/overlay/OverlayScreens.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>

namespace quorvale {

std::optional<std::size_t> notchScreen(const std::vector<ScreenFacts>& screens) {
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].safeAreaTop > 0) return i;
  }
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].isPrimary) return i;
  }
  if (screens.empty()) return std::nullopt;
  return 0;
}

double topPanelHeight(const ScreenFacts& screen) {
  // Only a panel along the top edge pushes the island down; one at the side or bottom does not.
  return std::max(0, screen.available.top() - screen.geometry.top());
}

OverlayLayout islandLayout(const ScreenFacts& screen) {
  return OverlayLayout(screen.geometry.width(), screen.safeAreaTop, screen.leftAreaWidth, screen.rightAreaWidth,
                       topPanelHeight(screen));
}

QRect overlayPanelFrame(const OverlayLayout& layout, const QRect& screenGeometry) {
  // The layout measures with y growing upwards; the screen's top edge is its maximum y there.
  const Rect upward{double(screenGeometry.x()), 0, double(screenGeometry.width()), double(screenGeometry.height())};
  const Rect frame = layout.frame(upward);
  return QRect(int(frame.x), screenGeometry.top(), int(std::lround(frame.width)), int(std::lround(frame.height)));
}

bool isBuiltInConnector(const QString& connectorName) {
  static const QRegularExpression builtIn(QStringLiteral("^(eDP|LVDS|DSI)([-_ ]|\\d|$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return builtIn.match(connectorName).hasMatch();
}

ScreenFacts screenFacts(const QScreen& screen) {
  ScreenFacts facts;
  facts.name = screen.name();
  facts.geometry = screen.geometry();
  facts.available = screen.availableGeometry();
  facts.isPrimary = QGuiApplication::primaryScreen() == &screen;
  return facts;
}

std::vector<ScreenFacts> desktopScreens() {
  std::vector<ScreenFacts> list;
  for (QScreen* screen : QGuiApplication::screens()) list.push_back(screenFacts(*screen));
  return list;
}

bool isBuiltInDisplay(const QScreen& screen) { return isBuiltInConnector(screen.name()); }

}  // namespace quorvale
