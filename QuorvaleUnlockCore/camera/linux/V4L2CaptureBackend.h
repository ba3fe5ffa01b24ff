#pragma once
// The desktop's cameras through V4L2: devices from sysfs, named by their stable
// /dev/v4l/by-id link where one exists; "allowed" means the device node opens.

#include "QuorvaleUnlockCore/camera/CameraManager.h"

#include <filesystem>
#include <memory>

namespace cv {
class VideoCapture;
}

namespace quorvale {

class V4L2CaptureBackend final : public CaptureBackend {
 public:
  // The folders are parameters so tests can lay out a pretend sysfs and /dev.
  explicit V4L2CaptureBackend(std::filesystem::path sysfsClass = "/sys/class/video4linux",
                              std::filesystem::path byIdFolder = "/dev/v4l/by-id",
                              std::filesystem::path devFolder = "/dev");
  ~V4L2CaptureBackend() override;

  CameraPermission permission() const override;
  std::vector<CameraDevice> devices() const override;
  std::optional<CameraDevice> defaultDevice() const override;
  std::expected<void, std::string> open(const CameraDevice& device) override;
  void close() override;
  cv::Mat read() override;

  // The device node for a camera id (a by-id name or a /dev/videoN path).
  std::filesystem::path nodeFor(const std::string& id) const;

 private:
  std::filesystem::path sysfsClass_;
  std::filesystem::path byIdFolder_;
  std::filesystem::path devFolder_;
  std::unique_ptr<cv::VideoCapture> capture_;
};

}  // namespace quorvale
