#pragma once
// What the now-playing monitor needs of the desktop: bringing a player forward through its
// desktop entry, and the player's icon from the icon theme's folders.

#include <QImage>
#include <optional>
#include <string>

namespace quorvale::NowPlayingDesktop {

// Starts (or raises, for single-instance players) the application of the desktop entry `appID`.
bool activate(const std::string& appID);
// The icon its desktop entry names: an absolute file, else a PNG of the hicolor theme or the pixmaps folder.
std::optional<QImage> appIcon(const std::string& appID);

}  // namespace quorvale::NowPlayingDesktop
