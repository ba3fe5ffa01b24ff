#pragma once
// Which screen carries the island, how large the island is there and where its panel goes.
// Screens are read into plain facts first, so the rules are pure values tests can feed.

#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "QuorvaleUnlockCore/unlock/OverlayLayout.h"

class QScreen;

namespace quorvale {

// What a screen reports, in Qt's coordinates (y down).
struct ScreenFacts {
  QString name;                         // the connector ("eDP-1", "HDMI-1")
  QRect geometry;                       // the whole screen
  QRect available;                      // less the desktop's panels
  double safeAreaTop = 0;               // a camera housing's height; 0 on every Linux screen
  std::optional<double> leftAreaWidth;  // beside a camera housing, when the screen reports one
  std::optional<double> rightAreaWidth;
  bool isPrimary = false;
  friend bool operator==(const ScreenFacts&, const ScreenFacts&) = default;
};

// The first screen with a camera housing, else the primary one, else the first; none when empty.
std::optional<std::size_t> notchScreen(const std::vector<ScreenFacts>& screens);
// The top panel's height: how far the usable area starts below the screen's top edge.
double topPanelHeight(const ScreenFacts& screen);
OverlayLayout islandLayout(const ScreenFacts& screen);
// The panel's frame for the layout on that screen, hanging from its top edge.
QRect overlayPanelFrame(const OverlayLayout& layout, const QRect& screenGeometry);
// A laptop's own panel: an eDP, LVDS or DSI connector.
bool isBuiltInConnector(const QString& connectorName);

// The desktop's screens as facts, primary marked.
ScreenFacts screenFacts(const QScreen& screen);
std::vector<ScreenFacts> desktopScreens();
bool isBuiltInDisplay(const QScreen& screen);

}  // namespace quorvale
