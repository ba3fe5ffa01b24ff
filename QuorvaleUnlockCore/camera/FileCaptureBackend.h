#pragma once
// A camera made of files: a folder of images played in name order, or a video file,
// at a chosen frame rate. Serves the simulation and the tests where no camera exists.
// Pictures carry the recording's own time (one frame time apart), so a reader that falls
// behind, or plays in slow motion, still sees the motion as it was filmed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "QuorvaleUnlockCore/camera/CameraManager.h"

namespace cv {
class VideoCapture;
}

namespace quorvale {

class FileCaptureBackend final : public CaptureBackend {
 public:
  // repeat: start over after the last picture instead of running dry. speed: how fast the
  // recording plays against the wall clock (below 1, slow motion).
  FileCaptureBackend(std::filesystem::path source, double framesPerSecond, bool repeat = true, double speed = 1.0);
  ~FileCaptureBackend() override;

  CameraPermission permission() const override { return CameraPermission::granted; }
  std::vector<CameraDevice> devices() const override;
  std::optional<CameraDevice> defaultDevice() const override;
  std::expected<void, std::string> open(const CameraDevice& device) override;
  void close() override;
  cv::Mat read() override;
  bool lastReadWasUnreadable() const override { return lastUnreadable_; }
  std::optional<TimePoint> lastPictureTime() const override { return lastPictureTime_; }

  // The image files of a folder in name order.
  static std::vector<std::filesystem::path> imagesIn(const std::filesystem::path& folder);
  // Whether an opened video's frames are larger than any camera's pictures: such a video is not played.
  static bool largerThanAnyCamera(const cv::VideoCapture& video);

 private:
  std::filesystem::path source_;
  double interval_;
  double wallInterval_;
  bool repeat_;
  TimePoint openedAt_ = 0;
  std::uint64_t played_ = 0;
  std::optional<TimePoint> lastPictureTime_;
  std::vector<std::filesystem::path> images_;
  std::size_t next_ = 0;
  std::unique_ptr<cv::VideoCapture> video_;
  std::chrono::steady_clock::time_point due_{};
  bool lastUnreadable_ = false;
};

}  // namespace quorvale
