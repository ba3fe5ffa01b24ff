#pragma once
// A watch on the system's time zone being changed. The zone lives in /etc/localtime, a link the zone
// tools replace by renaming a new one over it; setting the zone does not set the clock, so a clock
// watch alone never hears of it.

#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quorvale {

// Reports on the Qt main loop whenever the link is replaced or rewritten. Its folder is watched for
// its name, since a watch on the link itself would follow the old one away.
class ZoneChangeWatch {
 public:
  ZoneChangeWatch(std::filesystem::path localtime, std::function<void()> changed);
  ~ZoneChangeWatch();
  ZoneChangeWatch(const ZoneChangeWatch&) = delete;
  ZoneChangeWatch& operator=(const ZoneChangeWatch&) = delete;

  bool watching() const { return fd_ >= 0 && wd_ >= 0; }

 private:
  void readable();

  std::string name_;
  std::function<void()> changed_;
  int fd_ = -1;
  int wd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvale
