#include "QuorvaleKit/media/linux/NowPlayingDesktop.h"

#include <QCoreApplication>
#include <filesystem>

#include "QuorvaleKit/devtools/DevTool.h"
#include "QuorvaleKit/media/NowPlayingMonitor.h"
#include "QuorvaleKit/media/linux/BridgeLauncher.h"
#include "QuorvaleKit/system/DesktopEntry.h"

namespace quorvale {

namespace NowPlayingDesktop {

bool activate(const std::string& appID) {
  if (!DesktopEntry::find(appID, DesktopEntry::dataFolders())) return false;
  const auto launcher = DevTool::find("gtk-launch", DevTool::searchPath());
  if (!launcher) return false;
  return DevTool::launch(*launcher, {appID});
}

std::optional<QImage> appIcon(const std::string& appID) {
  namespace fs = std::filesystem;
  const auto folders = DesktopEntry::dataFolders();
  const auto file = DesktopEntry::find(appID, folders);
  if (!file) return std::nullopt;
  const auto keys = DesktopEntry::readKeys(*file);
  if (!keys || !keys->contains("Icon")) return std::nullopt;
  const std::string name = keys->at("Icon");
  std::vector<fs::path> candidates;
  if (fs::path(name).is_absolute()) {
    candidates.push_back(name);
  } else if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
    for (const auto& folder : folders) {
      for (const char* size : {"512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32"})
        candidates.push_back(folder / "icons" / "hicolor" / size / "apps" / (name + ".png"));
    }
    for (const auto& folder : folders) candidates.push_back(folder / "pixmaps" / (name + ".png"));
  }
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) continue;
    QImage image(QString::fromStdString(candidate.string()));
    if (!image.isNull()) return image;
  }
  return std::nullopt;
}

}  // namespace NowPlayingDesktop

NowPlayingMonitor& NowPlayingMonitor::shared() {
  static QtMainLoop loop;
  // Made once and kept for the life of the process, like the activity monitor it listens to.
  static NowPlayingMonitor* monitor = [] {
    Platform platform;
    platform.launcher = std::make_shared<BridgeLauncher>(loop, BridgeLauncher::installedBridge());
    platform.activate = NowPlayingDesktop::activate;
    platform.appIcon = NowPlayingDesktop::appIcon;
    auto* made = new NowPlayingMonitor(loop, QuorvaleActivity::shared(), std::move(platform));
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [made] { made->stop(); });
    return made;
  }();
  return *monitor;
}

}  // namespace quorvale
