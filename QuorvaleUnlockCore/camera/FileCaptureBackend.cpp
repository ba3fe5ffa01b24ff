#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "QuorvaleUnlockCore/camera/PictureDecoding.h"

namespace quorvale {

namespace fs = std::filesystem;

FileCaptureBackend::FileCaptureBackend(fs::path source, double framesPerSecond, bool repeat, double speed)
    : source_(std::move(source)),
      interval_(framesPerSecond > 0 ? 1.0 / framesPerSecond : 0),
      wallInterval_(speed > 0 && std::isfinite(speed) ? interval_ / speed : interval_),
      repeat_(repeat) {}

FileCaptureBackend::~FileCaptureBackend() = default;

std::vector<fs::path> FileCaptureBackend::imagesIn(const fs::path& folder) {
  std::vector<fs::path> images;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp") images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  return images;
}

std::vector<CameraDevice> FileCaptureBackend::devices() const {
  return {CameraDevice{"file:" + source_.string(), source_.filename().string()}};
}

std::optional<CameraDevice> FileCaptureBackend::defaultDevice() const { return devices().front(); }

std::expected<void, std::string> FileCaptureBackend::open(const CameraDevice&) {
  close();
  std::error_code ec;
  if (fs::is_directory(source_, ec)) {
    images_ = imagesIn(source_);
    if (images_.empty()) return std::unexpected("no pictures in " + source_.string());
  } else if (fs::is_regular_file(source_, ec)) {
    video_ = std::make_unique<cv::VideoCapture>(source_.string());
    if (!video_->isOpened()) {
      video_.reset();
      return std::unexpected("can\u2019t read the video " + source_.string());
    }
    if (largerThanAnyCamera(*video_)) {
      video_.reset();
      return std::unexpected("the video " + source_.string() + " is larger than any camera\u2019s pictures");
    }
  } else {
    return std::unexpected(source_.string() + " doesn\u2019t exist");
  }
  due_ = std::chrono::steady_clock::now();
  openedAt_ = systemNow();
  played_ = 0;
  return {};
}

bool FileCaptureBackend::largerThanAnyCamera(const cv::VideoCapture& video) {
  return video.get(cv::CAP_PROP_FRAME_WIDTH) * video.get(cv::CAP_PROP_FRAME_HEIGHT) >
         static_cast<double>(kMaxPicturePixels);
}

void FileCaptureBackend::close() {
  images_.clear();
  next_ = 0;
  video_.reset();
  lastPictureTime_.reset();
}

cv::Mat FileCaptureBackend::read() {
  std::this_thread::sleep_until(due_);
  due_ = std::max(due_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(wallInterval_)),
                  std::chrono::steady_clock::now());
  cv::Mat picture;
  lastUnreadable_ = false;
  // With no frame rate there is no recording time to tell: the picture was taken now.
  if (interval_ > 0) lastPictureTime_ = openedAt_ + static_cast<double>(played_++) * interval_;
  if (video_) {
    if (!video_->read(picture) && repeat_) {
      video_->set(cv::CAP_PROP_POS_FRAMES, 0);
      video_->read(picture);
    }
    return picture;
  }
  if (images_.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return {};
  }
  if (next_ >= images_.size()) {
    if (!repeat_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return {};
    }
    next_ = 0;
  }
  auto decoded = readPicture(images_[next_++]);
  lastUnreadable_ = !decoded;
  return decoded ? std::move(*decoded) : cv::Mat();
}

}  // namespace quorvale
