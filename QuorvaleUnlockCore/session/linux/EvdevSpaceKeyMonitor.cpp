#include "QuorvaleUnlockCore/session/linux/EvdevSpaceKeyMonitor.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvale {

struct EvdevSpaceKeyMonitor::Device {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  std::array<unsigned char, sizeof(input_event)> partial{};
  std::size_t partialSize = 0;
  ~Device() {
    notifier.reset();
    if (fd >= 0) ::close(fd);
  }
};

EvdevSpaceKeyMonitor::EvdevSpaceKeyMonitor(std::vector<std::filesystem::path> devices) : paths_(std::move(devices)) {}

EvdevSpaceKeyMonitor::~EvdevSpaceKeyMonitor() { stop(); }

std::vector<std::filesystem::path> EvdevSpaceKeyMonitor::keyboardsWithSpace(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind("event", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    std::array<unsigned long, KEY_MAX / (8 * sizeof(unsigned long)) + 1> keys{};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys.data()) >= 0) {
      const auto bits = 8 * sizeof(unsigned long);
      if ((keys[KEY_SPACE / bits] >> (KEY_SPACE % bits)) & 1UL) found.push_back(entry.path());
    }
    ::close(fd);
  }
  return found;
}

void EvdevSpaceKeyMonitor::start() {
  if (!devices_.empty()) return;
  const auto paths = paths_.empty() ? keyboardsWithSpace() : paths_;
  ++generation_;
  filter_.reset();
  for (const auto& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Only a device (or a pipe standing in for one) delivers input events.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
      ::close(fd);
      continue;
    }
    auto device = std::make_unique<Device>();
    device->fd = fd;
    device->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    Device* raw = device.get();
    QObject::connect(device->notifier.get(), &QSocketNotifier::activated, [this, raw] { readFrom(*raw); });
    devices_.push_back(std::move(device));
  }
}

void EvdevSpaceKeyMonitor::stop() {
  ++generation_;
  devices_.clear();
}

void EvdevSpaceKeyMonitor::readFrom(Device& device) {
  const std::uint64_t generation = generation_;
  while (generation == generation_) {
    const ssize_t n =
        ::read(device.fd, device.partial.data() + device.partialSize, device.partial.size() - device.partialSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of the stream or the device went away: stop watching it (no busy loop on a dead fd).
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) device.notifier->setEnabled(false);
      return;
    }
    device.partialSize += static_cast<std::size_t>(n);
    if (device.partialSize < device.partial.size()) continue;
    device.partialSize = 0;
    input_event event{};
    std::memcpy(&event, device.partial.data(), sizeof(event));
    if (event.type != EV_KEY) continue;
    const auto change = event.value == 1   ? SpaceKeyFilter::Change::down
                        : event.value == 2 ? SpaceKeyFilter::Change::repeat
                                           : SpaceKeyFilter::Change::up;
    if (filter_.counts(event.code == KEY_SPACE, change) && onSpace) onSpace();
    // Keyboard keys only: buttons (BTN_*) start at 0x100.
    if (event.code != KEY_SPACE && event.code < BTN_MISC && change == SpaceKeyFilter::Change::down && onOtherKey)
      onOtherKey();
  }
}

}  // namespace quorvale
