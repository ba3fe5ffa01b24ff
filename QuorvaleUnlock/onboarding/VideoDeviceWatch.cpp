#include "QuorvaleUnlock/onboarding/VideoDeviceWatch.h"

#include <sys/inotify.h>

#include <cctype>
#include <utility>

namespace quorvale {

VideoDeviceWatch::VideoDeviceWatch(std::filesystem::path folder)
    : folder_(std::move(folder)),
      reader_(
          [this](const inotify_event& event) {
            if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && isVideoNode(event.name))) concerned_ = true;
          },
          [this] {
            if (std::exchange(concerned_, false)) observers_.notify();
          }) {}

VideoDeviceWatch::~VideoDeviceWatch() = default;

bool VideoDeviceWatch::isVideoNode(std::string_view name) {
  constexpr std::string_view prefix = "video";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Subscription VideoDeviceWatch::observe(std::function<void()> observer) {
  start();
  return observers_.add(std::move(observer));
}

void VideoDeviceWatch::start() {
  if (reader_.isOpen() || !reader_.open()) return;
  // IN_ATTRIB: udev hands the node to the video group and the seat's user after making it.
  if (reader_.add(folder_, IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_ONLYDIR) < 0) reader_.close();
}

}  // namespace quorvale
