#pragma once
// The desktop's cameras through V4L2: devices from sysfs, named by their stable
// /dev/v4l/by-id link where one exists; "allowed" means the device node opens.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaleUnlockCore/camera/CameraManager.h"

namespace cv {
class VideoCapture;
}

namespace quorvale {

// One format a device offers: its pixel format (a V4L2 four-character code), its size and its
// frame-rate ranges in the device's order (a discrete rate is a range of one value).
struct V4L2FormatOption {
  struct RateRange {
    double minimum = 0;
    double maximum = 0;
  };
  std::uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  std::vector<RateRange> rates;
};

// What a capture is set to: the picker's format with its own pixel format, and 30 frames a second
// only when one of that format's ranges covers 30 exactly.
struct V4L2CaptureSettings {
  std::uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  std::optional<double> frameRate;
  friend bool operator==(const V4L2CaptureSettings&, const V4L2CaptureSettings&) = default;
};

// None when the device lists no format (it is then left as it is).
std::optional<V4L2CaptureSettings> chooseCaptureSettings(const std::vector<V4L2FormatOption>& options);

class V4L2CaptureBackend final : public CaptureBackend {
 public:
  // A sysfs file larger than this (a device's name, its index) is not read.
  static constexpr std::size_t kLargestSysfsFile = 4096;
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
