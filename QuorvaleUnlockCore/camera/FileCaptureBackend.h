#pragma once
// A camera made of files: a folder of images played in name order, or a video file,
// at a chosen frame rate. Serves the simulation and the tests where no camera exists.

#include <chrono>
#include <filesystem>
#include <memory>

#include "QuorvaleUnlockCore/camera/CameraManager.h"

namespace cv {
class VideoCapture;
}

namespace quorvale {

class FileCaptureBackend final : public CaptureBackend {
 public:
  // repeat: start over after the last picture instead of running dry.
  FileCaptureBackend(std::filesystem::path source, double framesPerSecond, bool repeat = true);
  ~FileCaptureBackend() override;

  CameraPermission permission() const override { return CameraPermission::granted; }
  std::vector<CameraDevice> devices() const override;
  std::optional<CameraDevice> defaultDevice() const override;
  std::expected<void, std::string> open(const CameraDevice& device) override;
  void close() override;
  cv::Mat read() override;
  bool lastReadWasUnreadable() const override { return lastUnreadable_; }

  // The image files of a folder in name order.
  static std::vector<std::filesystem::path> imagesIn(const std::filesystem::path& folder);

 private:
  std::filesystem::path source_;
  double interval_;
  bool repeat_;
  std::vector<std::filesystem::path> images_;
  std::size_t next_ = 0;
  std::unique_ptr<cv::VideoCapture> video_;
  std::chrono::steady_clock::time_point due_{};
  bool lastUnreadable_ = false;
};

}  // namespace quorvale
