#pragma once
// Notices cameras coming and going: inotify on the device folder (/dev), for video nodes being
// made, removed or given new owners by udev. Tells its observers on the main thread; a burst of
// events is one call. Main thread only.

#include <filesystem>
#include <functional>

#include "QuorvaleKit/foundation/InotifyReader.h"
#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

class VideoDeviceWatch {
 public:
  explicit VideoDeviceWatch(std::filesystem::path folder = "/dev");
  ~VideoDeviceWatch();
  VideoDeviceWatch(const VideoDeviceWatch&) = delete;
  VideoDeviceWatch& operator=(const VideoDeviceWatch&) = delete;

  // The watch runs while anyone observes.
  Subscription observe(std::function<void()> observer);
  bool watching() const { return reader_.isOpen(); }

  // Whether a name in the folder is a camera's node ("video0").
  static bool isVideoNode(std::string_view name);

 private:
  void start();

  std::filesystem::path folder_;
  ObserverList<> observers_;
  bool concerned_ = false;  // in the batch being read
  InotifyReader reader_;
};

}  // namespace quorvale
