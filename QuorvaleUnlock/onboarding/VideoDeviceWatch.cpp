#include "QuorvaleUnlock/onboarding/VideoDeviceWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>

#include "QuorvaleKit/foundation/FileWatch.h"

namespace quorvale {

VideoDeviceWatch::VideoDeviceWatch(std::filesystem::path folder) : folder_(std::move(folder)) {}

VideoDeviceWatch::~VideoDeviceWatch() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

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
  if (fd_ >= 0) return;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // IN_ATTRIB: udev hands the node to the video group and the seat's user after making it.
  if (inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readable(); });
}

void VideoDeviceWatch::readable() {
  bool concerned = false;
  FileWatch::readEvents(fd_, [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && isVideoNode(event.name))) concerned = true;
  });
  if (concerned) observers_.notify();
}

}  // namespace quorvale
