#pragma once
// A camera for tests: makes pictures on demand from a function and counts how it is used.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "QuorvaleUnlockCore/camera/CameraManager.h"

namespace quorvale::test {

class PretendCaptureBackend final : public CaptureBackend {
 public:
  CameraPermission permit = CameraPermission::granted;
  std::vector<CameraDevice> cameras{{"front", "Front Camera"}, {"usb", "USB Camera"}};
  std::optional<std::string> failOpenWith;
  // Runs on the camera's worker as each open begins (a slow camera waits here).
  std::function<void()> beforeOpen;
  // The n-th picture read (from 0); a grey 1280 × 720 picture by default.
  std::function<cv::Mat(int)> picture;
  // Whether the n-th read got an unreadable picture (and so returns none).
  std::function<bool(int)> unreadable;
  std::atomic<bool> lastUnreadable{false};
  std::atomic<int> opens{0};
  std::atomic<int> reads{0};
  // Whether the device is held now: opened and not closed since.
  std::atomic<bool> held{false};
  // The camera last opened; each manager opens on its own worker.
  std::string openedID() const {
    std::lock_guard lock(openedLock_);
    return openedID_;
  }

  CameraPermission permission() const override { return permit; }
  std::vector<CameraDevice> devices() const override { return cameras; }
  std::optional<CameraDevice> defaultDevice() const override;
  std::expected<void, std::string> open(const CameraDevice& device) override;
  void close() override { held = false; }
  cv::Mat read() override;
  bool lastReadWasUnreadable() const override { return lastUnreadable; }

 private:
  mutable std::mutex openedLock_;
  std::string openedID_;
};

}  // namespace quorvale::test
