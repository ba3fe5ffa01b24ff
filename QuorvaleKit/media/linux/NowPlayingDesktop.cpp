#include "QuorvaleKit/media/linux/NowPlayingDesktop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <algorithm>
#include <filesystem>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/media/NowPlayingMonitor.h"
#include "QuorvaleKit/media/linux/BridgeLauncher.h"
#include "QuorvaleKit/system/DesktopEntry.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace NowPlayingDesktop {

namespace {
constexpr std::size_t kLargestIconFile = 8u << 20;
constexpr int kLargestIconSide = 4096;
constexpr int kIconSide = 512;
}  // namespace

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
    // Any desktop file may name any path: only a regular file of an icon's size is decoded, at an icon's size.
    const auto bytes = readWholeFile(candidate, kLargestIconFile, LinkPolicy::follow);
    if (!bytes) continue;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    if (!buffer.open(QIODevice::ReadOnly)) continue;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || std::max(size.width(), size.height()) > kLargestIconSide) continue;
    if (std::max(size.width(), size.height()) > kIconSide)
      reader.setScaledSize(size.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  return std::nullopt;
}

}  // namespace NowPlayingDesktop

NowPlayingMonitor& NowPlayingMonitor::shared() {
  return KitContext::required().service<NowPlayingMonitor>([](KitContext& kit) {
    Platform platform;
    platform.launcher = std::make_shared<BridgeLauncher>(kit.loop(), BridgeLauncher::installedBridge());
    platform.activate = NowPlayingDesktop::activate;
    platform.appIcon = NowPlayingDesktop::appIcon;
    platform.keys = makeSessionMediaKeyPoster();
    return std::make_unique<NowPlayingMonitor>(kit.loop(), kit.activity(), std::move(platform));
  });
}

}  // namespace quorvale
