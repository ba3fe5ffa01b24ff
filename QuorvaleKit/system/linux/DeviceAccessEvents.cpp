#include "QuorvaleKit/system/linux/DeviceAccessEvents.h"

#include <QFileSystemWatcher>

namespace quorvale {

DeviceAccessEvents::DeviceAccessEvents(std::filesystem::path device)
    : device_(std::move(device)), watcher_(std::make_unique<QFileSystemWatcher>()) {
  // The folder tells of the node appearing or going; the node itself of permission changes.
  watcher_->addPath(QString::fromStdString(device_.parent_path().string()));
  rewatch();
  QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(), [this](const QString&) {
    rewatch();
    observers_.notify();
  });
  QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), [this](const QString&) {
    // The folder changes for any of its entries; only the device's coming or going matters.
    const bool watched = watcher_->files().contains(QString::fromStdString(device_.string()));
    std::error_code ec;
    if (watched == std::filesystem::exists(device_, ec)) return;
    rewatch();
    observers_.notify();
  });
}

DeviceAccessEvents::~DeviceAccessEvents() = default;

void DeviceAccessEvents::rewatch() {
  const QString path = QString::fromStdString(device_.string());
  std::error_code ec;
  const bool exists = std::filesystem::exists(device_, ec);
  if (exists && !watcher_->files().contains(path)) watcher_->addPath(path);
  if (!exists && watcher_->files().contains(path)) watcher_->removePath(path);
}

Subscription DeviceAccessEvents::subscribe(std::function<void()> handler) { return observers_.add(std::move(handler)); }

}  // namespace quorvale
