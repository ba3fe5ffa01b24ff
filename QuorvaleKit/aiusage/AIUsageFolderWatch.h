#pragma once
// Watches whole folder trees with inotify and reports the changed files in batches after a latency.
// Folders that appear are watched as they come; a lost event, a moved subfolder or a watched root that
// moved or went away raises the rescan flag, meaning the paths are incomplete. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/InotifyReader.h"
#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class AIUsageFolderWatch {
 public:
  using Handler = std::function<void(const std::vector<std::string>& paths, bool rescan)>;

  AIUsageFolderWatch(std::vector<std::string> paths, double latency, Handler handler, MainLoop& loop);
  ~AIUsageFolderWatch();
  AIUsageFolderWatch(const AIUsageFolderWatch&) = delete;
  AIUsageFolderWatch& operator=(const AIUsageFolderWatch&) = delete;

  // True when watching afterwards (also when already running); false when no folder exists.
  bool start();
  void stop();
  bool running() const { return reader_.isOpen(); }
  const std::vector<std::string>& paths() const { return paths_; }
  double latency() const { return latency_; }

 private:
  void watchTree(const std::string& folder, bool reportFiles);
  void read(const inotify_event& event);
  void batchRead();
  void note(std::string path);
  void deliver();

  std::vector<std::string> paths_;
  double latency_;
  Handler handler_;
  MainLoop& loop_;
  std::map<int, std::string> folders_;  // watch descriptor → folder
  std::set<int> roots_;
  std::vector<std::string> pending_;
  std::set<std::string> pendingSet_;
  bool rescan_ = false;
  std::shared_ptr<TimerToken> delivery_;
  InotifyReader reader_{[this](const inotify_event& event) { read(event); }, [this] { batchRead(); }};
};

}  // namespace quorvale
