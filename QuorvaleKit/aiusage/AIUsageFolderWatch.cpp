#include "QuorvaleKit/aiusage/AIUsageFolderWatch.h"

#include <sys/inotify.h>

#include <cstring>
#include <filesystem>

namespace quorvale {

namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

AIUsageFolderWatch::AIUsageFolderWatch(std::vector<std::string> paths, double latency, Handler handler, MainLoop& loop)
    : paths_(std::move(paths)), latency_(latency), handler_(std::move(handler)), loop_(loop) {}

AIUsageFolderWatch::~AIUsageFolderWatch() { stop(); }

bool AIUsageFolderWatch::start() {
  if (reader_.isOpen()) return true;
  std::vector<std::string> existing;
  for (const auto& path : paths_) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) existing.push_back(path);
  }
  if (existing.empty()) return false;
  if (!reader_.open()) return false;
  for (const auto& root : existing) {
    const int wd = reader_.add(root, kFolderEvents);
    if (wd < 0) continue;
    folders_[wd] = root;
    roots_.insert(wd);
    watchTree(root, false);
  }
  if (roots_.empty()) {
    stop();
    return false;
  }
  return true;
}

void AIUsageFolderWatch::stop() {
  if (delivery_) delivery_->cancel();
  delivery_.reset();
  reader_.close();
  folders_.clear();
  roots_.clear();
  pending_.clear();
  pendingSet_.clear();
  rescan_ = false;
}

// Watches every folder below `folder`; with reportFiles, the files already in a folder that just appeared
// are reported too, since they may have been written before its watch existed.
void AIUsageFolderWatch::watchTree(const std::string& folder, bool reportFiles) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(folder, error);
  if (error) return;
  for (auto entry = entries; entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (error) break;
    if (entry->is_symlink(error)) continue;
    if (entry->is_directory(error)) {
      const int wd = reader_.add(entry->path(), kFolderEvents);
      if (wd >= 0) {
        folders_[wd] = entry->path().string();
      } else {
        rescan_ = true;  // out of watches: changes below it would go unseen
      }
    } else if (reportFiles) {
      note(entry->path().string());
    }
  }
}

void AIUsageFolderWatch::read(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    rescan_ = true;
    return;
  }
  const auto folder = folders_.find(event.wd);
  if (folder == folders_.end()) return;
  const bool isRoot = roots_.contains(event.wd);
  if (event.mask & IN_IGNORED) {
    if (isRoot) rescan_ = true;
    roots_.erase(event.wd);
    folders_.erase(folder);
    return;
  }
  if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
    if (isRoot) rescan_ = true;
    return;
  }
  if (event.len == 0) return;
  const std::string path = folder->second + "/" + std::string(event.name);
  if (event.mask & IN_ISDIR) {
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      const int wd = reader_.add(path, kFolderEvents);
      if (wd >= 0) folders_[wd] = path;
      watchTree(path, true);
    }
    // A folder moved away takes the paths of its files with it.
    if (event.mask & IN_MOVED_FROM) rescan_ = true;
    return;
  }
  note(path);
}

void AIUsageFolderWatch::batchRead() {
  if ((rescan_ || !pending_.empty()) && !delivery_)
    delivery_ = loop_.schedule(loop_.now() + latency_, 0.1, [this] { deliver(); });
}

void AIUsageFolderWatch::note(std::string path) {
  if (pendingSet_.insert(path).second) pending_.push_back(std::move(path));
}

void AIUsageFolderWatch::deliver() {
  delivery_.reset();
  auto paths = std::move(pending_);
  const bool rescan = rescan_;
  pending_.clear();
  pendingSet_.clear();
  rescan_ = false;
  if (handler_) handler_(paths, rescan);
}

}  // namespace quorvale
