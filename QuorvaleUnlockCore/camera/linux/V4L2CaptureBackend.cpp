#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <opencv2/videoio.hpp>

#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

// A one-value file of sysfs; empty when it is no regular file or larger than any the kernel writes.
std::string firstLine(const fs::path& file) {
  const auto bytes = readWholeFile(file, V4L2CaptureBackend::kLargestSysfsFile, LinkPolicy::follow);
  if (!bytes) return {};
  const std::string text(bytes->begin(), bytes->end());
  return text.substr(0, text.find('\n'));
}

int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

bool isCaptureNode(int fd) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

double rateOf(const v4l2_fract& interval) {
  return interval.numerator > 0 ? static_cast<double>(interval.denominator) / interval.numerator : 0;
}

// Every discrete size of every pixel format of the device, with its frame-rate ranges.
std::vector<V4L2FormatOption> optionsOf(int fd) {
  std::vector<V4L2FormatOption> options;
  v4l2_fmtdesc fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (fmt.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
    v4l2_frmsizeenum size{};
    size.pixel_format = fmt.pixelformat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      V4L2FormatOption option{
          fmt.pixelformat, static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height), {}};
      v4l2_frmivalenum ival{};
      ival.pixel_format = fmt.pixelformat;
      ival.width = size.discrete.width;
      ival.height = size.discrete.height;
      for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
          const double rate = rateOf(ival.discrete);
          if (rate > 0) option.rates.push_back({rate, rate});
        } else {
          // The shortest interval is the fastest rate.
          option.rates.push_back({rateOf(ival.stepwise.max), rateOf(ival.stepwise.min)});
          break;
        }
      }
      options.push_back(std::move(option));
    }
  }
  return options;
}

}  // namespace

std::optional<V4L2CaptureSettings> chooseCaptureSettings(const std::vector<V4L2FormatOption>& options) {
  std::vector<CameraFormatPicker::Candidate> candidates;
  for (const auto& option : options) {
    double fastest = 0;
    for (const auto& range : option.rates) fastest = std::max(fastest, range.maximum);
    candidates.push_back({option.width, option.height, fastest});
  }
  const auto chosen =
      CameraFormatPicker::choose(candidates, CameraFormatPicker::heightLimit, CameraFormatPicker::targetFrameRate);
  if (!chosen) return std::nullopt;
  const auto& option = options[*chosen];
  V4L2CaptureSettings settings{option.pixelFormat, option.width, option.height, std::nullopt};
  const double target = CameraFormatPicker::targetFrameRate;
  for (const auto& range : option.rates) {
    // No tolerance here: 29.97 frames a second does not cover 30.
    if (range.minimum <= target && range.maximum >= target) {
      settings.frameRate = target;
      break;
    }
  }
  return settings;
}

V4L2CaptureBackend::V4L2CaptureBackend(fs::path sysfsClass, fs::path byIdFolder, fs::path devFolder)
    : sysfsClass_(std::move(sysfsClass)), byIdFolder_(std::move(byIdFolder)), devFolder_(std::move(devFolder)) {}

V4L2CaptureBackend::~V4L2CaptureBackend() = default;

std::vector<CameraDevice> V4L2CaptureBackend::devices() const {
  std::vector<std::pair<std::string, fs::path>> nodes;  // (videoN, node)
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsClass_, ec)) {
    const std::string node = entry.path().filename().string();
    if (node.rfind("video", 0) != 0) continue;
    // Index 0 is the picture stream; other indices are metadata nodes of the same camera.
    const std::string index = firstLine(entry.path() / "index");
    if (!index.empty() && index != "0") continue;
    nodes.emplace_back(node, entry.path());
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const auto& a, const auto& b) { return std::stoi(a.first.substr(5)) < std::stoi(b.first.substr(5)); });
  std::vector<CameraDevice> devices;
  for (const auto& [node, sys] : nodes) {
    std::string id = (devFolder_ / node).string();
    for (const auto& link : fs::directory_iterator(byIdFolder_, ec)) {
      if (fs::read_symlink(link.path(), ec).filename() == node &&
          link.path().string().find("index0") != std::string::npos) {
        id = link.path().filename().string();
      }
    }
    std::string name = firstLine(sys / "name");
    devices.push_back({id, name.empty() ? node : name});
  }
  return devices;
}

std::optional<CameraDevice> V4L2CaptureBackend::defaultDevice() const {
  const auto all = devices();
  if (all.empty()) return std::nullopt;
  return all.front();
}

fs::path V4L2CaptureBackend::nodeFor(const std::string& id) const {
  if (!id.empty() && id.front() == '/') return id;
  std::error_code ec;
  const fs::path link = byIdFolder_ / id;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return devFolder_ / id;
  return target.is_absolute() ? target : (devFolder_ / target.filename());
}

CameraPermission V4L2CaptureBackend::permission() const {
  const auto present = devices();
  if (present.empty()) return CameraPermission::noCamera;
  bool sawDenied = false;
  for (const auto& device : present) {
    const int fd = ::open(nodeFor(device.id).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return CameraPermission::granted;
    }
    if (errno == EACCES || errno == EPERM) sawDenied = true;
  }
  // A node that fails for another reason: starting the camera says what is wrong.
  return sawDenied ? CameraPermission::denied : CameraPermission::granted;
}

std::expected<void, std::string> V4L2CaptureBackend::open(const CameraDevice& device) {
  close();
  const fs::path node = nodeFor(device.id);
  std::vector<V4L2FormatOption> options;
  {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    const bool capture = isCaptureNode(fd);
    if (capture) options = optionsOf(fd);
    ::close(fd);
    if (!capture) return std::unexpected("it isn\u2019t a video capture device");
  }
  capture_ = std::make_unique<cv::VideoCapture>(node.string(), cv::CAP_V4L2);
  if (!capture_->isOpened()) {
    capture_.reset();
    return std::unexpected("the session won\u2019t take it");
  }
  if (const auto settings = chooseCaptureSettings(options)) {
    // The chosen pixel format first: left alone, the capture tries an uncompressed one, which many
    // webcams deliver at a fraction of the rate at this size.
    capture_->set(cv::CAP_PROP_FOURCC, static_cast<double>(settings->pixelFormat));
    capture_->set(cv::CAP_PROP_FRAME_WIDTH, settings->width);
    capture_->set(cv::CAP_PROP_FRAME_HEIGHT, settings->height);
    if (settings->frameRate) capture_->set(cv::CAP_PROP_FPS, *settings->frameRate);
  }
  return {};
}

void V4L2CaptureBackend::close() { capture_.reset(); }

cv::Mat V4L2CaptureBackend::read() {
  cv::Mat picture;
  if (!capture_ || !capture_->read(picture)) return {};
  return picture;
}

}  // namespace quorvale
