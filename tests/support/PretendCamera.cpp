#include "tests/support/PretendCamera.h"

#include <chrono>
#include <opencv2/core.hpp>
#include <thread>

namespace quorvale::test {

std::optional<CameraDevice> PretendCaptureBackend::defaultDevice() const {
  if (cameras.empty()) return std::nullopt;
  return cameras.front();
}

std::expected<void, std::string> PretendCaptureBackend::open(const CameraDevice& device) {
  if (beforeOpen) beforeOpen();
  ++opens;
  if (failOpenWith) return std::unexpected(*failOpenWith);
  std::lock_guard lock(openedLock_);
  openedID_ = device.id;
  held = true;
  return {};
}

cv::Mat PretendCaptureBackend::read() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const int n = reads++;
  lastUnreadable = unreadable && unreadable(n);
  if (lastUnreadable) return {};
  if (picture) return picture(n);
  return cv::Mat(720, 1280, CV_8UC3, cv::Scalar(50, 60, 70));
}

}  // namespace quorvale::test
